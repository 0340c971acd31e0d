// Loops over short reads and writes.
#include "plugin/clap/state_stream.h"

namespace seqsynth::clap {

// Moves state between memory and a host's CLAP stream by calling it until all is through; a null
// stream or callback fails at once.
std::optional<std::vector<uint8_t>> readAll(const clap_istream_t* stream) {
    if (!stream || !stream->read) return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n == 0) return bytes;
        if (n < 0 || static_cast<uint64_t>(n) > sizeof chunk) return std::nullopt;
        // Tested before the insert, so the vector never outgrows the limit; exactly kMaxStateBytes
        // still passes.
        if (bytes.size() + static_cast<uint64_t>(n) > kMaxStateBytes) return std::nullopt;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool writeAll(const clap_ostream_t* stream, std::span<const uint8_t> bytes) {
    if (!stream || !stream->write) return false;
    while (!bytes.empty()) {
        const int64_t n = stream->write(stream, bytes.data(), bytes.size());
        // Zero counts as failure, or the loop would never end.
        if (n <= 0 || static_cast<uint64_t>(n) > bytes.size()) return false;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace seqsynth::clap
