// The editor's pictures, embedded at build time: PNG files looked up by bitmap resource ID.
#pragma once

#include <cstddef>

namespace seqsynth {

struct ResourceData {
    const unsigned char* data;
    std::size_t size;
};

// PNG bytes of picture id (128 to 142); {nullptr, 0} for any other ID.
ResourceData findResource(int id);

}  // namespace seqsynth
