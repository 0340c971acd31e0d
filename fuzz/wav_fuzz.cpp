// libFuzzer target: the wave-file chunk walk over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/wav_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const seqsynth::WavResult r = seqsynth::parseWaveBytes(data, size);
    // Every sample comes from two bytes of the input, and nothing is reserved beyond that.
    if (r.samples.size() > size / 2 || r.samples.capacity() > size / 2) {
        std::abort();
    }
    if (r.outcome != seqsynth::WavOutcome::kLoaded && !r.samples.empty()) {
        std::abort();
    }
    return 0;
}
