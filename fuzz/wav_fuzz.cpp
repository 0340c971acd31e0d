// libFuzzer target: the wave-file chunk walk and sample decoding over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/wav_import.h"

namespace {

// RIFF/WAVE header, "fmt " with its 16-byte body and the "data" identifier and size: the least a
// file holds before its first sample.
constexpr size_t kMinimalHeaderBytes = 12 + 8 + 16 + 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const seqsynth::WavResult r = seqsynth::parseWaveBytes(data, size);
    if (r.outcome != seqsynth::WavOutcome::kLoaded) {
        // A failed load holds no storage, says why and warns of nothing.
        if (r.samples.capacity() != 0 || r.reason.empty() || !r.warning.empty()) {
            std::abort();
        }
        return 0;
    }
    // A load brings at least one sample: an empty table is refused.
    if (!r.reason.empty() || r.samples.empty()) {
        std::abort();
    }
    // Every sample comes from at least one byte past the headers (8-bit mono; two for 16-bit,
    // up to eight for float64), and bytes in memory have an exact size, so nothing is reserved
    // beyond the samples those bytes gave.
    if (size < kMinimalHeaderBytes || r.samples.size() > size - kMinimalHeaderBytes || r.samples.capacity() > r.samples.size()) {
        std::abort();
    }
    return 0;
}
