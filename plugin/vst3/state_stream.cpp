// Loops over short reads and writes.
#include "plugin/vst3/state_stream.h"

#include <algorithm>
#include <cstdint>

namespace seqsynth::vst3 {

std::optional<std::vector<uint8_t>> readAll(v3_bstream** stream) {
    if (!stream || !*stream) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (;;) {
        int32_t n = 0;
        // A stream at its end answers with no bytes, some with a failure as well.
        const v3_result result = v3_cpp_obj(stream)->read(stream, chunk, sizeof chunk, &n);
        if (n == 0) return bytes;
        if (result != V3_OK || n < 0 || static_cast<size_t>(n) > sizeof chunk) return std::nullopt;
        if (bytes.size() + static_cast<uint64_t>(n) > kMaxStateBytes) return std::nullopt;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool writeAll(v3_bstream** stream, std::span<const uint8_t> bytes) {
    if (!stream || !*stream) return false;
    while (!bytes.empty()) {
        int32_t n = 0;
        const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
        const v3_result result =
            v3_cpp_obj(stream)->write(stream, const_cast<uint8_t*>(bytes.data()), size, &n);
        if (result != V3_OK || n <= 0 || n > size) return false;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace seqsynth::vst3
