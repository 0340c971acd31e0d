// The editor's pictures, embedded at build time: PNG files looked up by bitmap resource ID.
#pragma once

#include <cstddef>

namespace seqsynth {

struct ResourceData {
    const unsigned char* data;
    std::size_t size;
};

// PNG bytes of picture id (128 to 142) drawn at set times its size (1, 2 or 3); {nullptr, 0}
// for any other ID or set.
ResourceData findResource(int id, int set = 1);

}  // namespace seqsynth
