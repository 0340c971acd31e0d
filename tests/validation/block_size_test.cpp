// The samples do not depend on how the host cuts the stream into blocks, on the sample rate or
// block size it announces, or on suspend and resume in between: bit for bit.
#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define SEQSYNTH_HAVE_MXCSR 1
#endif

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using vsthost::VstPlugin;

constexpr int32_t kTotal = 2 * kEngineRate;

struct Config {
    const char* name;
    uint32_t seed;  // 0: the default program
    bool liveInput;
};

const Config kConfigs[] = {
    {"default program", 0, false},
    {"random settings", 2001, false},
    {"random settings", 2002, false},
    {"random settings", 2003, false},
    {"random settings, host input", 2004, true},
};

void prepare(VstPlugin& p, const Config& s) {
    if (s.seed == 0) return;
    std::mt19937 rng(s.seed);
    applySettings(p, randomSettings(rng));
    p.setParameter(59, s.liveInput ? 0.0f : 1.0f);
    // Keep the cycle short enough that several sequencer steps fall inside the render.
    p.setParameter(48, 0.12f + static_cast<float>(rng() % 100) / 1000.0f);
}

struct Pattern {
    std::string name;
    std::function<std::function<int32_t()>(uint32_t seed)> sizes;
};

std::vector<Pattern> patterns() {
    std::vector<Pattern> list;
    for (int32_t n : {1, 7, 64, 512, 4096}) {
        list.push_back({"fixed " + std::to_string(n), [n](uint32_t) { return [n] { return n; }; }});
    }
    list.push_back({"random 0..4096", [](uint32_t seed) {
                        auto rng = std::make_shared<std::mt19937>(seed);
                        return [rng] { return static_cast<int32_t>((*rng)() % 4097); };
                    }});
    // Empty blocks between every real one.
    list.push_back({"0 between random 1..300", [](uint32_t seed) {
                        auto rng = std::make_shared<std::mt19937>(seed);
                        auto odd = std::make_shared<bool>(false);
                        return [rng, odd] {
                            *odd = !*odd;
                            return *odd ? 0 : static_cast<int32_t>(1 + (*rng)() % 300);
                        };
                    }});
    return list;
}

TEST(BlockSizes, EveryCutGivesTheSamplesOfOneLongRender) {
    long cases = 0;
    for (const Config& s : kConfigs) {
        SCOPED_TRACE(testing::Message() << s.name << ", seed " << s.seed);
        const std::vector<float> in = inputSignal(kTotal, s.seed + 7);
        auto whole = loadSynth();
        prepare(*whole, s);
        std::vector<float> reference(kTotal);
        renderInto(*whole, in.data(), reference.data(), kTotal);
        EXPECT_GT(peak(reference), 0.0f) << "the render has sound in it";
        for (const Pattern& pattern : patterns()) {
            SCOPED_TRACE(pattern.name);
            auto cut = loadSynth();
            prepare(*cut, s);
            // Empty calls before anything is rendered change nothing either.
            for (int i = 0; i < 100; ++i) renderInto(*cut, in.data(), nullptr, 0);
            const std::vector<float> out = renderBlocks(*cut, in, pattern.sizes(s.seed + 11));
            EXPECT_EQ(firstDifference(out, reference), -1);
            ++cases;
        }
        // The accumulating entry, onto a cleared buffer, in random blocks.
        auto adding = loadSynth();
        prepare(*adding, s);
        std::vector<float> added(in.size(), 0.0f);
        std::mt19937 rng(s.seed + 13);
        for (size_t at = 0; at < in.size();) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(rng() % 3000, in.size() - at));
            std::vector<float> inBlock(in.begin() + static_cast<std::ptrdiff_t>(at),
                                       in.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(n)));
            std::vector<float> outBlock(static_cast<size_t>(n), 0.0f);
            float* ins[] = {inBlock.data()};
            float* outs[] = {outBlock.data()};
            adding->process(ins, outs, n);
            std::copy(outBlock.begin(), outBlock.end(), added.begin() + static_cast<std::ptrdiff_t>(at));
            at += static_cast<size_t>(n);
        }
        EXPECT_EQ(firstDifference(added, reference), -1) << "accumulating entry";
        ++cases;
    }
    summary("block patterns x settings", cases);
}

TEST(BlockSizes, TheHostsSampleRateAndBlockSizeAreNotHeard) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double rate;
        int32_t block;
    } hosts[] = {
        {22050.0, 512}, {44100.0, 512}, {48000.0, 64}, {96000.0, 4096}, {192000.0, 1},
        {8000.0, 0},    {0.0, -1},      {-44100.0, 1 << 30}, {nan, 512}, {1e12, 7},
    };
    constexpr uint32_t kSeed = 2101;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 rng(kSeed);
    const std::vector<float> settings = randomSettings(rng);
    const std::vector<float> in = inputSignal(kTotal, kSeed);
    std::vector<float> reference;
    long cases = 0;
    for (const auto& h : hosts) {
        SCOPED_TRACE(testing::Message() << "host rate " << h.rate << ", block " << h.block);
        VstPlugin p;
        p.host().sampleRate = h.rate;
        p.host().blockSize = h.block;
        ASSERT_TRUE(p.load(SEQSYNTH_SO)) << p.error();
        p.start(h.rate, h.block);
        applySettings(p, settings);
        // Blocks larger than the announced maximum too: the plug-in must not rely on it.
        const std::vector<float> out = renderBlocks(p, in, [] { return 1000; });
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(firstDifference(out, reference), -1);
        ++cases;
    }
    summary("host rates and block sizes", cases);
}

TEST(BlockSizes, SuspendAndResumeInBetweenChangeNothing) {
    constexpr uint32_t kSeed = 2201;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 rng(kSeed);
    const std::vector<float> settings = randomSettings(rng);
    const std::vector<float> in = inputSignal(kTotal, kSeed);
    auto steady = loadSynth();
    applySettings(*steady, settings);
    const std::vector<float> reference = renderBlocks(*steady, in, [] { return 512; });

    auto interrupted = loadSynth();
    applySettings(*interrupted, settings);
    std::vector<float> out(in.size());
    const double rates[] = {22050.0, 44100.0, 96000.0, 192000.0};
    long interruptions = 0;
    for (size_t at = 0; at < in.size(); at += 512) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(512, in.size() - at));
        if ((at / 512) % 5 == 4) {
            // What a host does around a change of device or a stopped transport.
            interrupted->dispatch(vst2::effStopProcess);
            interrupted->suspend();
            interrupted->dispatch(vst2::effSetSampleRate, 0, 0, nullptr,
                                  static_cast<float>(rates[rng() % 4]));
            interrupted->dispatch(vst2::effSetBlockSize, 0, static_cast<intptr_t>(1 + rng() % 4096));
            if (rng() % 2) {  // some hosts suspend twice, or resume without a suspend
                interrupted->suspend();
                interrupted->resume();
            }
            interrupted->resume();
            interrupted->dispatch(vst2::effStartProcess);
            ++interruptions;
        }
        renderInto(*interrupted, in.data() + at, out.data() + at, n);
    }
    EXPECT_EQ(firstDifference(out, reference), -1);
    summary("suspend/resume interruptions", interruptions);
}

// Hosts set their own floating-point mode on the audio thread (flush-to-zero is common, a
// rounding mode other than nearest is rare but legal): the samples stay the same, and the host
// gets its mode back after every block.
TEST(BlockSizes, TheHostsFloatingPointModeIsNeitherHeardNorChanged) {
    constexpr uint32_t kSeed = 2301;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 rng(kSeed);
    const std::vector<float> settings = randomSettings(rng);
    const std::vector<float> in = inputSignal(kEngineRate, kSeed);
    auto plain = loadSynth();
    applySettings(*plain, settings);
    plain->setParameter(59, 0.0f);  // the host's input, so that input arithmetic is covered too
    const std::vector<float> reference = renderBlocks(*plain, in, [] { return 256; });
    const struct {
        const char* name;
        int rounding;
        bool flushToZero;
    } modes[] = {
        {"flush to zero, denormals are zero", FE_TONEAREST, true},
        {"round upward", FE_UPWARD, false},
        {"round downward", FE_DOWNWARD, false},
        {"round toward zero, flush to zero", FE_TOWARDZERO, true},
    };
    long cases = 0;
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        auto p = loadSynth();
        applySettings(*p, settings);
        p->setParameter(59, 0.0f);
        std::vector<float> out(in.size());
        long changed = 0;
        // Only the audio thread runs in the host's mode; the test's own checks run in the default.
        std::thread([&] {
            std::fesetround(mode.rounding);
#ifdef SEQSYNTH_HAVE_MXCSR
            if (mode.flushToZero) _mm_setcsr(_mm_getcsr() | 0x8040);
            const unsigned before = _mm_getcsr();
#endif
            for (size_t at = 0; at < in.size(); at += 256) {
                const int32_t n = static_cast<int32_t>(std::min<size_t>(256, in.size() - at));
                renderInto(*p, in.data() + at, out.data() + at, n);
#ifdef SEQSYNTH_HAVE_MXCSR
                if (_mm_getcsr() != before) ++changed;
#endif
                if (std::fegetround() != mode.rounding) ++changed;
            }
        }).join();
        EXPECT_EQ(changed, 0) << "blocks after which the host's mode was not restored";
        EXPECT_EQ(firstDifference(out, reference), -1);
        ++cases;
    }
    summary("host floating-point modes", cases);
}

// Careless hosts: no input buffer at all, negative frame counts. Nothing crashes, nothing is
// written, and a missing input reads as silence.
TEST(BlockSizes, MissingBuffersAndNegativeCountsAreHarmless) {
    auto p = loadSynth();
    auto reference = loadSynth();
    for (auto* q : {p.get(), reference.get()}) q->setParameter(59, 0.0f);
    std::vector<float> out(512, 0.5f), silence(512, 0.0f), expected(512, 0.0f);
    float* outs[] = {out.data()};
    float* silent[] = {silence.data()};
    float* expectedOut[] = {expected.data()};
    float* noInput[] = {nullptr};
    long cases = 0;
    for (int32_t frames : {-1, -4096, INT32_MIN}) {
        p->processReplacing(silent, outs, frames);
        p->process(silent, outs, frames);
        ++cases;
    }
    for (float x : out) ASSERT_EQ(bits(x), bits(0.5f)) << "a negative count wrote samples";
    for (int block = 0; block < 20; ++block) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        p->processReplacing(block % 2 ? nullptr : noInput, outs, 512);
        reference->processReplacing(silent, expectedOut, 512);
        EXPECT_EQ(firstDifference(out, expected), -1);
        ++cases;
    }
    // No output buffer either: the block is skipped, and nothing is read from the missing one.
    float* noOutput[] = {nullptr};
    p->processReplacing(silent, noOutput, 512);
    p->processReplacing(silent, nullptr, 512);
    summary("careless buffer cases", cases + 2);
}

}  // namespace
