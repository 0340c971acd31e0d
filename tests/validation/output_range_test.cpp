// For settings a host may legitimately send (every value inside 0..1), the output holds no NaN,
// no infinity and no subnormal number, whatever the host's input.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;

const char* classify(float x) {
    switch (std::fpclassify(x)) {
    case FP_NAN: return "NaN";
    case FP_INFINITE: return "infinite";
    case FP_SUBNORMAL: return "subnormal";
    default: return nullptr;
    }
}

TEST(OutputRange, RandomSettingsInsideZeroToOneGiveOnlyNormalNumbers) {
    const int kSeeds = 160 / kScale;
    constexpr int32_t kSeconds = 3;
    constexpr int32_t kBlock = 4096;
    TempDir dir;
    long samples = 0;
    int seeds = 0;
    for (int k = 0; k < kSeeds; ++k) {
        const uint32_t seed = 4001 + static_cast<uint32_t>(k);
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto p = loadSynth();
        if (k % 6 == 5) {
            const std::string wave = writeWave(dir.path(), "w" + std::to_string(k) + ".wav",
                                               static_cast<int32_t>(1 + rng() % 20000), seed);
            ASSERT_EQ(p->loadWave(wave), 1);
        }
        // Every other seed takes the range's corners: each value 0, 1, or just inside them.
        std::vector<float> settings = randomSettings(rng);
        if (k % 2) {
            const float corners[] = {0.0f, 1.0f, 1e-7f, std::nextafter(1.0f, 0.0f), 0.5f};
            for (auto& v : settings) v = corners[rng() % std::size(corners)];
        }
        applySettings(*p, settings);
        // The host's input: noise, a faint noise, or tiny and subnormal values.
        std::vector<float> in = inputSignal(kSeconds * kEngineRate, seed);
        const uint32_t inputKind = rng() % 3;
        for (auto& x : in) {
            if (inputKind == 1) x *= 1e-30f;
            if (inputKind == 2) x = (rng() % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() *
                                    static_cast<float>(rng() % 1000);
        }
        std::vector<float> out(in.size());
        for (size_t at = 0; at < in.size(); at += kBlock) {
            // Halfway, a second random set: the change between two sets is covered too.
            if (at == in.size() / 2 / kBlock * kBlock) applySettings(*p, randomSettings(rng));
            const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, in.size() - at));
            renderInto(*p, in.data() + at, out.data() + at, n);
        }
        for (size_t i = 0; i < out.size(); ++i) {
            if (const char* what = classify(out[i])) {
                ADD_FAILURE() << "sample " << i << " is " << what << " (" << out[i] << "), input kind "
                              << inputKind;
                break;
            }
        }
        samples += static_cast<long>(out.size());
        ++seeds;
    }
    summary("random in-range setting seeds", seeds);
    summary("samples checked", samples);
}

}  // namespace
