// For settings a host may legitimately send (every value inside 0..1), the output holds no NaN,
// no infinity and no subnormal number, whatever the host's input; a hostile host's NaN and
// infinities, as input or as settings, never reach its buffers either.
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

// Live input carrying NaN, infinities and the float maximum: the engine's arithmetic turns such
// samples into non-finite results that must not reach the host. Replacing writes silence there;
// accumulating adds nothing there, so the host's own signal passes through.
TEST(OutputRange, NonFiniteLiveInputNeverReachesTheHost) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr int32_t kFrames = 44100;
    std::vector<float> in = inputSignal(kFrames, 77);
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, kMax, -kMax};
    for (int32_t i = 0; i < kFrames; ++i)
        if (i % 7 == 0 || (i > 20000 && i < 21000)) in[static_cast<size_t>(i)] = hostile[i % 5];
    auto replacing = loadSynth();
    auto adding = loadSynth();
    for (auto* p : {replacing.get(), adding.get()}) p->setParameter(59, 0.0f);  // OSCA Src: input

    std::vector<float> replaced(kFrames);
    renderInto(*replacing, in.data(), replaced.data(), kFrames);
    // Accumulating into zeros must give exactly what replacing wrote; into a host's signal, the
    // samples where the plug-in added nothing keep that signal as it was.
    std::vector<float> added(kFrames, 0.0f);
    std::vector<float> inCopy = in;
    float* ins[] = {inCopy.data()};
    float* outs[] = {added.data()};
    adding->process(ins, outs, kFrames / 2);
    std::vector<float> host(kFrames - kFrames / 2, 0.25f);
    float* hostOuts[] = {host.data()};
    float* secondIns[] = {inCopy.data() + kFrames / 2};
    adding->process(secondIns, hostOuts, kFrames - kFrames / 2);

    long silenced = 0;
    long untouched = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
        const size_t at = static_cast<size_t>(i);
        ASSERT_TRUE(std::isfinite(replaced[at])) << "replacing, sample " << i << ": " << replaced[at];
        if (i < kFrames / 2) {
            ASSERT_EQ(bits(added[at]), bits(replaced[at])) << "accumulating, sample " << i;
        } else {
            const float mixed = host[at - kFrames / 2];
            ASSERT_TRUE(std::isfinite(mixed)) << "accumulating, sample " << i << ": " << mixed;
            if (replaced[at] == 0.0f && mixed == 0.25f) ++untouched;
        }
        if (replaced[at] == 0.0f) ++silenced;
    }
    // The hostile stretch really drove the engine out of range: silence there, the host's signal
    // kept in the accumulating half.
    EXPECT_GT(silenced, 500);
    EXPECT_GT(untouched, 100);
    summary("hostile input samples", kFrames);
}

// Finite settings far outside 0..1 are stored as they are, and the engine's arithmetic can carry
// them past the float range (a volume of 1e30, a frequency multiplier of -3e38): such samples
// reach the host as silence, the rest as they are.
TEST(OutputRange, SettingsFarOutsideZeroToOneGiveFiniteSamples) {
    const float kExtremes[] = {1e30f, -1e30f, 3e38f, -3e38f, 1e15f, 0.5f, 2.0f};
    constexpr int32_t kFrames = 8192;
    long silent = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto p = loadSynth();
        for (int32_t index = 0; index < kStoredParams; ++index)
            if (index != 59) p->setParameter(index, kExtremes[rng() % std::size(kExtremes)]);
        std::vector<float> out(kFrames);
        renderInto(*p, inputSignal(kFrames, seed).data(), out.data(), kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(std::isfinite(out[static_cast<size_t>(i)])) << "sample " << i;
            silent += out[static_cast<size_t>(i)] == 0.0f;
        }
    }
    EXPECT_GT(silent, 0);
    summary("extreme setting seeds", 12);
}

// NaN and infinities as parameter values are refused: the stored value stays what it was, and
// the host reads back only finite numbers.
TEST(OutputRange, NonFiniteParameterValuesAreNotStored) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    auto p = loadSynth();
    std::mt19937 rng(91);
    applySettings(*p, randomSettings(rng));
    for (int32_t index = 0; index < kStoredParams; ++index) {
        SCOPED_TRACE(index);
        const float before = p->getParameter(index);
        for (float hostile : {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf}) {
            p->setParameter(index, hostile);
            EXPECT_EQ(bits(p->getParameter(index)), bits(before)) << hostile;
        }
    }
    // What plays is what was there before the hostile writes.
    auto reference = loadSynth();
    std::mt19937 again(91);
    applySettings(*reference, randomSettings(again));
    const std::vector<float> in = inputSignal(8192, 5);
    std::vector<float> a(in.size()), b(in.size());
    renderInto(*p, in.data(), a.data(), static_cast<int32_t>(in.size()));
    renderInto(*reference, in.data(), b.data(), static_cast<int32_t>(in.size()));
    EXPECT_EQ(firstDifference(a, b), -1);
    summary("hostile parameter writes", kStoredParams * 3);
}

}  // namespace
