// Tests of the rendering loop: timing, arpeggio, oscillator and operator examples, buffer handling,
// hostile tables and phases, and a literal reference model compared sample by sample.
#include "engine/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

#include "engine/derive.h"
#include "engine/parameters.h"
#include "engine/program_bank.h"
#include "tests/support/test_helpers.h"

namespace seqsynth {
namespace {

using testsupport::bits;

// A write here changes only the stored parameter. Derived settings follow at the next
// deriveSettings, while the model reads the arpeggio and oscillator source switches straight from
// the live copy.
float& live(EngineState& s, int32_t index) {
    return s.set.live[slotOf(index)];
}

// A ramp whose every sample differs, so a read index can be told from its value.
const std::vector<int16_t>& rampTable() {
    // Built once and kept until the program ends, because the wave table in an EngineState is only
    // a pointer and a length and does not own the samples.
    static const std::vector<int16_t> table = [] {
        std::vector<int16_t> t(kWaveShapeLength);
        // Each sample is 257 above the one before: i = 0 gives -32768, i = 128 gives 128 and i =
        // 255 gives 32767, so the values span int16 without overflow.
        for (int32_t i = 0; i < kWaveShapeLength; ++i)
            t[i] = static_cast<int16_t>((i - 128) * 256 + i);
        return t;
    }();
    return table;
}

// Derives and resets from the live copy as it stands.
void deriveAndReset(EngineState& s) {
    // The two calls below work from the settings that this one fills in. In another order the step
    // times and the reset values would come from the previous derivation.
    deriveSettings(s.set);
    rebuildStepTimes(s.set, s.steps);
    applyReset(s, resetValuesFor(s.set));
}

// The default program, derived and reset, playing the ramp at rate factor 1; `edit` changes the
// live copy before the derivation.
template <class Edit>
std::unique_ptr<EngineState> makeState(Edit edit) {
    auto s = std::make_unique<EngineState>();
    fillDefaultProgram(s->set.live);
    edit(*s);
    // Set after the edit, so a change the edit makes to the rate factor, table or phases is lost.
    // Tests that need other values assign them to the returned state.
    s->set.rateFactor = 1.0f;
    s->wave = {rampTable().data(), static_cast<int32_t>(rampTable().size()), 0.0f};
    s->phaseA = 0.0f;
    s->phaseB = 0.0f;
    deriveAndReset(*s);
    return s;
}

std::unique_ptr<EngineState> defaultState() {
    return makeState([](EngineState&) {});
}

// Renders one sample at a time into a zeroed sample, calling f(sampleNumber from 1, out).
template <class F>
void eachSample(EngineState& s, int32_t count, F f, const float* in = nullptr) {
    // The output starts at zero for each call, so f receives this sample's contribution alone. The
    // input pointer does not move: each call starts at the same input sample.
    for (int32_t n = 1; n <= count; ++n) {
        float out = 0.0f;
        render(s, in, &out, 1, true);
        f(n, out);
    }
}

// The literal wrap, for phases whose repeated subtraction is exact and finishes.
float literalWrap(float phase) {
    while (phase > 32768.0f) phase = static_cast<float>(static_cast<double>(phase) - 65536.0);
    return phase;
}

// The counter is raised before it is compared with the cycle length of 88200, and the sample that
// reaches the length becomes sample 1 of the next cycle. A cycle thus lasts 88199 samples, with
// restarts at samples 88200 and 176399.
TEST(RenderTiming, DefaultCycleRestartsAfter88199SamplesAndSequencersStepOnTime) {
    auto s = defaultState();
    std::vector<int64_t> restarts, stepsA, stepsB, stepsC;  // counters of the first cycle's steps
    int32_t last[kNumSequencers] = {0, 0, 0};
    eachSample(*s, 2 * 88199 + 10, [&](int32_t n, float) {
        // The first sample after the reset also leaves the counter at 1, so it is excluded from
        // the restarts.
        if (s->cycleCounter == 1 && n > 1) restarts.push_back(n);
        std::vector<int64_t>* logs[] = {&stepsA, &stepsB, &stepsC};
        // Only the first cycle is logged. A step is seen as the table position growing by one, and
        // what is recorded is the counter at that moment.
        for (int32_t x = 0; x < kNumSequencers && n < 88200; ++x) {
            if (s->tablePosition[x] == last[x] + 1) logs[x]->push_back(s->cycleCounter);
            last[x] = s->tablePosition[x];
        }
        if (n == 88199) {
            EXPECT_EQ(s->cycleCounter, 88199);
            EXPECT_EQ(s->stepIndex[kSeqA], 7);       // seven steps, then the restart
            EXPECT_EQ(s->stepIndex[kSeqB], 15 % 8);  // fifteen steps wrapping at length 8
            EXPECT_EQ(s->tablePosition[kSeqB], 15);
        }
        if (n == 88200) {
            for (int32_t x = 0; x < kNumSequencers; ++x) {
                EXPECT_EQ(s->stepIndex[x], 0);
                EXPECT_EQ(s->tablePosition[x], 0);
            }
            EXPECT_EQ(bits(s->targetIncrementA), bits(250.0f));
        }
    });
    EXPECT_EQ(restarts, (std::vector<int64_t>{88200, 2 * 88199 + 1}));
    const std::vector<int64_t> expectA = {11025, 22050, 33075, 44100, 55125, 66150, 77175};
    EXPECT_EQ(stepsA, expectA);
    EXPECT_EQ(stepsC, expectA);
    ASSERT_EQ(stepsB.size(), 15u);
    // Sequencer B's entries lie 5512.5 samples apart, and a step falls on the first whole counter
    // at or past its entry: 5512.5 gives 5513, 11025 is met exactly, 16537.5 gives 16538 and the
    // fifteenth, 82687.5, gives 82688.
    EXPECT_EQ(stepsB[0], 5513);
    EXPECT_EQ(stepsB[1], 11025);
    EXPECT_EQ(stepsB[2], 16538);
    EXPECT_EQ(stepsB[14], 82688);
}

// 75 blocks of 4096 bring the counter to 307200, more than three default cycles, without a restart
// or a step.
TEST(RenderTiming, TempoZeroStandsStill) {
    auto s = makeState([](EngineState& e) { live(e, kParamBpm) = 0.0f; });
    const float targetA = s->targetIncrementA;
    std::vector<float> out(4096);
    for (int32_t block = 0; block < 75; ++block) render(*s, nullptr, out.data(), 4096, true);
    EXPECT_EQ(s->cycleCounter, 75 * 4096);
    for (int32_t x = 0; x < kNumSequencers; ++x) {
        EXPECT_EQ(s->stepIndex[x], 0);
        EXPECT_EQ(s->tablePosition[x], 0);
    }
    EXPECT_EQ(bits(s->targetIncrementA), bits(targetA));
}

// The written count limits which entries are looked at. With 2 written, sequencer A stops at
// position 2 after its second step although the table still holds later times, and sequencer B
// goes on unaffected.
TEST(RenderTiming, PositionBeyondWrittenEntriesStandsStill) {
    auto s = defaultState();
    s->steps.written[kSeqA] = 2;  // entries 11025 and 22050 only
    eachSample(*s, 88199, [](int32_t, float) {});
    EXPECT_EQ(s->tablePosition[kSeqA], 2);
    EXPECT_EQ(s->stepIndex[kSeqA], 2);
    EXPECT_EQ(s->tablePosition[kSeqB], 15);
}

// Multiplier in use after each sample in which phase A wrapped.
std::vector<float> multipliersAfterWraps(EngineState& s, int32_t samples) {
    std::vector<float> seen;
    eachSample(s, samples, [&](int32_t, float) {
        // wrapA holds 1 only after a sample in which phase A wrapped. The arpeggio moves on later
        // within that same sample, so the value noted is the multiplier for the cycle that has
        // just begun.
        if (s.wrapA > 0.5f) seen.push_back(s.arpMultiplierInUse);
    });
    return seen;
}

// The countdown drops by one per wrap and is reloaded when it reaches zero or less. It starts at
// 3, is reloaded with 3, then with 1.5, then with 0.75. A reload of 1.5 goes to 0.5 and then -0.5,
// so multiplier 6 lasts two cycles; from 0.75 on, a single wrap ends each step.
TEST(RenderArpeggio, DefaultPatternThenRestartGivesThreeCycleStepAgain) {
    auto s = defaultState();
    const std::vector<float> seen = multipliersAfterWraps(*s, 20000);
    // Cycles run 2, 2, 2 | 4, 4, 4 | 6, 6 | 8 | 2 | 4 | 6 | 8 | 2 ...; the first value is the
    // reset's.
    const std::vector<float> expect = {2, 2, 4, 4, 4, 6, 6, 8, 2, 4, 6, 8, 2, 4, 6, 8};
    ASSERT_GE(seen.size(), expect.size());
    EXPECT_EQ(std::vector<float>(seen.begin(), seen.begin() + expect.size()), expect);

    // Run to the restart, then the current step lasts three cycles again.
    eachSample(*s, 88199 - 20000 + 1, [](int32_t, float) {});
    // 20000 samples ran above and 68200 more here, 88200 in total, which is the sample that
    // restarts the cycle.
    ASSERT_EQ(s->cycleCounter, 1);
    // The restart renews the countdown and period but leaves the arpeggio index where it was, so
    // the step to expect has to be read from the state.
    const int32_t index = s->arpIndex;
    const std::vector<float> after = multipliersAfterWraps(*s, 5000);
    ASSERT_GE(after.size(), 3u);
    const float current = s->set.arpMultipliers[index];
    const float next = s->set.arpMultipliers[(index + 1) % s->set.arpLength];
    EXPECT_EQ(after[0], current);
    // With the countdown back at 3, the first two wraps keep the current multiplier and the third
    // moves to the next one.
    EXPECT_EQ(after[1], current);
    EXPECT_EQ(after[2], next);
}

// A stored value above 0.5 takes the multiplier out of the phase advance. The wraps are still
// counted and the multiplier still moves on, so both settings must visit 2, 4, 6 and 8.
TEST(RenderArpeggio, SwitchOffKeepsAdvancingButPhaseUsesIncrementAlone) {
    for (const float off : {0.0f, 1.0f}) {
        SCOPED_TRACE(off);
        auto s = makeState([&](EngineState& e) { live(e, kParamArpOnOff) = off; });
        std::set<float> multipliers;
        int32_t wraps = 0;
        for (int32_t n = 0; n < 20000; ++n) {
            // Computed before the render call, because a sample advances the phase with the
            // increment and multiplier left by the sample before it and updates them afterwards.
            const double step = off > 0.5f ? static_cast<double>(s->incrementA)
                                           : static_cast<double>(s->incrementA) *
                                                 static_cast<double>(s->arpMultiplierInUse);
            const float expect =
                literalWrap(static_cast<float>(static_cast<double>(s->phaseA) + step));
            float out = 0.0f;
            render(*s, nullptr, &out, 1, true);
            ASSERT_EQ(bits(s->phaseA), bits(expect)) << "sample " << n;
            multipliers.insert(s->arpMultiplierInUse);
            wraps += s->wrapA > 0.5f;
        }
        EXPECT_GT(wraps, 20);
        EXPECT_EQ(multipliers, (std::set<float>{2, 4, 6, 8}));
    }
}

// Sync scales phase B's distance from the bottom by one minus the amount. At 100 percent that is 0
// * (phaseB + 32768) - 32768, exactly -32768 whatever phase B was.
TEST(RenderOscillators, FullSyncPutsPhaseBAtBottomAfterEveryWrap) {
    auto s = makeState([](EngineState& e) { live(e, kParamSeqSync) = 1.0f; });
    int32_t wraps = 0;
    eachSample(*s, 30000, [&](int32_t n, float) {
        if (s->wrapA > 0.5f) {
            ++wraps;
            ASSERT_EQ(bits(s->phaseB), bits(-32768.0f)) << "sample " << n;
        }
    });
    EXPECT_GT(wraps, 50);
}

// 100 percent puts the threshold at 65536 - 32768 = 32768. The phase is wrapped whenever it
// exceeds that value and the pulse needs a phase strictly above the threshold, so it stays at
// -32000.
TEST(RenderOscillators, FullPulseWidthKeepsPulseALow) {
    auto s = makeState([](EngineState& e) { live(e, kParamSeqAPW) = 1.0f; });
    ASSERT_EQ(s->thresholdA, 32768.0f);
    float highest = -1e9f;
    eachSample(*s, 100000, [&](int32_t n, float) {
        ASSERT_EQ(s->pulseA, -32000.0f) << "sample " << n;
        highest = std::max(highest, s->phaseA);
    });
    EXPECT_GT(highest, 32000.0f);  // the phase did come near the top
}

// Shows the order of work inside a sample: the phase moves first, then the increment glides, then
// the sequencer steps. Sample 11025 sets the new target of 750, sample 11026 still advances by 250
// and only then raises the increment, and sample 11027 is the first to advance by 750.
TEST(RenderOscillators, GlideOneReachesTargetInOneSample) {
    auto s = makeState([](EngineState& e) {
        live(e, kParamSeqAPm) = 0.0f;
        live(e, kParamArpOnOff) = 1.0f;
    });
    ASSERT_EQ(s->set.glideA, 1.0f);
    eachSample(*s, 11024, [](int32_t, float) {});
    ASSERT_EQ(s->incrementA, 250.0f);
    float before = s->phaseA;
    eachSample(*s, 1, [](int32_t, float) {});  // counter 11025: sequencer A steps
    EXPECT_EQ(s->cycleCounter, 11025);
    EXPECT_EQ(s->targetIncrementA, 750.0f);
    EXPECT_EQ(s->incrementA, 250.0f);
    // The phases here are small whole numbers, so adding in float loses nothing and the bits can
    // be compared.
    EXPECT_EQ(bits(s->phaseA), bits(literalWrap(before + 250.0f)));
    before = s->phaseA;
    eachSample(*s, 1, [](int32_t, float) {});
    EXPECT_EQ(bits(s->phaseA), bits(literalWrap(before + 250.0f)));
    EXPECT_EQ(s->incrementA, 750.0f);
    before = s->phaseA;
    eachSample(*s, 1, [](int32_t, float) {});
    EXPECT_EQ(bits(s->phaseA), bits(literalWrap(before + 750.0f)));
}

// Below a target of 2500 the speed is target / 2500 + 0.1, at most 1; from there it is (target -
// 2500) / 7500 * 10, at least 1. So 1000 gives 0.5, 3000 gives 0.67 raised to 1, and 6250 gives 5.
// The rate factor multiplies the result after the limits.
TEST(RenderOscillators, TableSpeedFollowsTargetB) {
    struct Case {
        float target;
        float rateFactor;
        double speed;
    };
    const Case kCases[] = {
        {0.0f, 1.0f, static_cast<double>(0.1f)},
        {0.0f, 5.0f, static_cast<double>(0.1f)},
        {1000.0f, 1.0f, 0.4 + static_cast<double>(0.1f)},
        {2250.0f, 1.0f, 1.0},
        {3000.0f, 1.0f, 1.0},
        {3000.0f, 2.0f, 1.0},
        {6250.0f, 1.0f, 5.0},
        {10000.0f, 1.0f, 10.0},
        {10000.0f, 2.0f, 10.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target);
        SCOPED_TRACE(c.rateFactor);
        // With tempo 0 no sequencer step or restart can replace the target set by hand below.
        auto s = makeState([](EngineState& e) { live(e, kParamBpm) = 0.0f; });
        s->targetIncrementB = c.target;
        s->set.rateFactor = c.rateFactor;
        const double advance = c.speed * static_cast<double>(c.rateFactor);
        const float first = static_cast<float>(advance);
        // The position is rounded to float after each sample, so the second expectation must start
        // from the rounded first one and not from twice the advance.
        const float second = static_cast<float>(static_cast<double>(first) + advance);
        eachSample(*s, 1, [](int32_t, float) {});
        EXPECT_EQ(bits(s->wave.readPosition), bits(first));
        eachSample(*s, 1, [](int32_t, float) {});
        EXPECT_EQ(bits(s->wave.readPosition), bits(second));
    }
}

TEST(RenderLiveInput, TakesHostInputScaledToFullScale) {
    auto s = makeState([](EngineState& e) { live(e, kParamOscASrc) = 0.0f; });
    s->set.volumeA = 1.0f;
    const std::vector<float> in(64, 0.5f);
    std::vector<float> out(64, 0.0f);
    render(*s, in.data(), out.data(), 64, true);
    EXPECT_EQ(s->signalA, 16384.0f);
    EXPECT_EQ(s->combined, 16384.0f);  // operator 9 passes signal A
    // An input of 0.5 becomes 16384 inside and leaves as half scale times the default volume,
    // about 0.1. The volume is the float 0.2f widened to double, so a plain 0.2 could round
    // differently.
    EXPECT_EQ(bits(out[63]),
              bits(static_cast<float>(16384.0 / 32768.0 * static_cast<double>(0.2f))));

    render(*s, nullptr, out.data(), 64, true);  // no input buffer reads silence
    EXPECT_EQ(bits(s->signalA), bits(0.0f));
}

TEST(RenderOutput, DefaultProgramAddsScaledSignalAOntoBuffer) {
    auto s = defaultState();
    for (int32_t n = 0; n < 3000; ++n) {
        // A buffer that is not zero beforehand shows that the output is added to it rather than
        // written over it.
        float out = 0.25f;
        render(*s, nullptr, &out, 1, true);
        ASSERT_EQ(bits(s->combined), bits(s->signalA));
        // The whole sum is formed in double and rounded once. Rounding the contribution to float
        // before adding 0.25 could change the last bit.
        const double expect =
            0.25 + static_cast<double>(s->signalA) / 32768.0 * static_cast<double>(0.2f);
        ASSERT_EQ(bits(out), bits(static_cast<float>(expect))) << "sample " << n;
    }
    EXPECT_NE(s->signalA, 0.0f);
}

// One sample through the combiner: a arrives as live input, b as a constant table sample times
// volume B, so both are exact.
struct OperatorCase {
    int32_t op;
    float a;
    int16_t sample;
    float volumeB;
    float latch;
    // Value of combined before the sample. Operators 0, 19 and 21 compute nothing and must leave
    // it as it was.
    float previous;
    float expect;
    float expectLatch;
};

TEST(RenderCombiner, OperatorExamples) {
    const float k = 32000.0f;
    // About 3.3e10. The integer operators have to limit such a value to 2147483647 before using
    // its bits, which shows as 2147483648 for operator 18 once that integer is rounded to float.
    const float big = 1.0e6f * 32768.0f;  // beyond the int32 range
    const OperatorCase kCases[] = {
        {1, 1000.0f, 3, 1.0f, k, 0, 501.5f, k},
        {2, 30000.0f, 30000, 1.0f, k, 0, 32767.0f, k},
        {2, -30000.0f, -30000, 1.0f, k, 0, -32767.0f, k},
        {2, 100.0f, 200, 1.0f, k, 0, 300.0f, k},
        {3, 16384.0f, 1000, 1.0f, k, 0, 500.0f, k},
        {4, 0.0f, 1000, 1.0f, k, 0, -k, k},
        {4, 1.0f, 1, 1.0f, k, 0, k, k},
        {5, 0.0f, 1000, 1.0f, k, 0, k, k},
        {5, 0.0f, 0, 1.0f, k, 0, -k, k},
        {6, -5.0f, 5, 1.0f, k, 0, k, k},
        {6, 5.0f, 5, 1.0f, k, 0, -k, k},
        {6, -5.0f, -5, 1.0f, k, 0, -k, k},
        {7, 3.0f, 7, 1.0f, k, 0, 7.0f, k},
        {7, 7.0f, 3, 1.0f, k, 0, 7.0f, k},
        {8, 100.0f, -100, 1.0f, k, 0, 0.0f, k},
        {8, 50.0f, -100, 1.0f, k, 0, -25.0f, k},
        {8, 100.0f, 100, 1.0f, k, 0, 0.0f, k},
        {9, 1234.5f, 7, 1.0f, k, 0, 1234.5f, k},
        {10, 1234.5f, 7, 1.0f, k, 0, 7.0f, k},
        {11, 1000.7f, -1, 0.5f, k, 0, 16000.0f, k},
        {11, 1000.7f, -1, 1.0f, k, 0, 8000.0f, k},
        {11, 1000.7f, 32767, 1.0f, k, 0, 128000.0f, k},
        {11, 1000.7f, -32768, 1.0f, k, 0, 1000.0f, k},
        {11, big, 0, 1.0f, k, 0, -16.0f, k},  // saturated 0x7fffffff << 4
        {12, 16384.0f, 8192, 1.0f, k, 0, 8192.0f, k},
        {13, 1000.0f, 0, 1.0f, k, 0, 1000.0f, k},
        {13, 1000.0f, 5, 1.0f, k, 0, -1000.0f, k},
        {14, 1000.0f, -5, 1.0f, k, 0, k, k},
        {14, 1000.0f, 5, 1.0f, k, 0, 1000.0f, 1000.0f},
        {15, 5.0f, -5, 1.0f, 7.0f, 0, -k, -k},
        {15, 5.0f, 5, 1.0f, -k, 0, k, k},
        {15, -5.0f, 5, 1.0f, 123.0f, 0, 123.0f, 123.0f},
        {16, -1.5f, 1, 1234.9f, k, 0, 1234.0f, k},
        {17, 12.0f, 3, 1.0f, k, 0, 15.0f, k},
        {17, -1.5f, 1, 1.0f, k, 0, -1.0f, k},
        {18, 12.0f, 10, 1.0f, k, 0, 6.0f, k},
        {18, big, 0, 1.0f, k, 0, 2147483648.0f, k},
        {19, 5.0f, 5, 1.0f, k, 77.0f, 77.0f, k},
        {21, 5.0f, 5, 1.0f, k, -3.0f, -3.0f, k},
        {0, 5.0f, 5, 1.0f, k, 9.0f, 9.0f, k},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " a " << c.a << " sample " << c.sample);
        auto s = makeState([](EngineState& e) {
            live(e, kParamBpm) = 0.0f;  // no steps: the operator stays
            live(e, kParamOscASrc) = 0.0f;
        });
        // Four equal samples make the value independent of where the read position lands.
        const int16_t table[4] = {c.sample, c.sample, c.sample, c.sample};
        s->wave = {table, 4, 0.0f};
        s->set.volumeA = 1.0f;
        s->set.volumeB = c.volumeB;
        // Without a pulse share, signal B is just the table sample times volume B.
        s->set.squareShareB = 0.0f;
        s->set.volume = 1.0f;
        // Set after the reset, which has already taken the operator from the program's first step.
        s->operatorInUse = c.op;
        s->latch = c.latch;
        s->combined = c.previous;
        // Dividing by a power of two is exact, so the renderer's multiplication by 32768 returns
        // precisely the intended value of a; the assertion after the call confirms it.
        const float in = c.a / 32768.0f;
        float out = 0.0f;
        render(*s, &in, &out, 1, true);
        ASSERT_EQ(s->signalA, c.a);
        EXPECT_EQ(bits(s->combined), bits(c.expect)) << s->combined;
        EXPECT_EQ(bits(s->latch), bits(c.expectLatch));
        EXPECT_EQ(bits(out), bits(static_cast<float>(static_cast<double>(c.expect) / 32768.0)));
    }
}

TEST(RenderCombiner, HoldAfterRestartAddsZero) {
    auto s = defaultState();
    // The operators are changed after the derivation, and the one in use is set separately because
    // the reset has already copied the old first step.
    for (int32_t i = 0; i < kNumSteps; ++i) s->set.operatorsC[i] = i == 0 ? 19 : 9;
    s->operatorInUse = 19;
    // The reset clears combined, so a hold from the start puts out +0 until sequencer A and C's
    // first step at counter 11025.
    eachSample(*s, 11024, [](int32_t n, float out) { ASSERT_EQ(bits(out), 0u) << n; });
    eachSample(*s, 11025, [](int32_t, float) {});  // step 1 (operator 9) runs to counter 22049
    s->set.operatorsC[2] = 19;
    float held = 0.0f;
    // The step comes before the combiner within a sample, so at counter 22050 the hold is already
    // active and keeps the operator 9 result of sample 22049.
    eachSample(*s, 1, [&](int32_t, float) { held = s->combined; });  // counter 22050: step 2, hold
    EXPECT_NE(held, 0.0f);
    eachSample(*s, 100, [&](int32_t, float out) {
        ASSERT_EQ(bits(s->combined), bits(held));
        ASSERT_EQ(bits(out), bits(static_cast<float>(static_cast<double>(held) / 32768.0 *
                                                     static_cast<double>(0.2f))));
    });
}

TEST(RenderBuffers, ReplacingEqualsAccumulatingIntoZeros) {
    auto base = makeState([](EngineState& e) {
        live(e, kParamOscASrc) = 0.0f;  // live input lets the test feed -0
        live(e, kParamComb0) = 0.02f;   // operator 3, ring modulation
    });
    std::vector<float> in(5000);
    // A negative zero times a positive signal B gives a negative zero product, the input on which
    // adding to zero and plain writing would differ.
    for (size_t i = 0; i < in.size(); ++i) in[i] = i % 7 == 0 ? -0.0f : std::sin(0.01f * i);
    auto a = std::make_unique<EngineState>(*base);
    auto b = std::make_unique<EngineState>(*base);
    std::vector<float> zeros(in.size(), 0.0f);
    // NaN spreads through arithmetic, so any use of the old buffer contents in replacing mode
    // would show in the result.
    std::vector<float> garbage(in.size(), std::numeric_limits<float>::quiet_NaN());
    render(*a, in.data(), zeros.data(), static_cast<int32_t>(in.size()), true);
    render(*b, in.data(), garbage.data(), static_cast<int32_t>(in.size()), false);
    int32_t positiveZeros = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(bits(zeros[i]), bits(garbage[i])) << i;
        positiveZeros += bits(garbage[i]) == 0u;
    }
    EXPECT_GT(positiveZeros, 0);  // -0 results arrive as +0
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(EngineState)), 0);
}

TEST(RenderBuffers, InPlaceMatchesSeparateBuffers) {
    for (const bool accumulate : {true, false}) {
        SCOPED_TRACE(accumulate);
        auto base = makeState([](EngineState& e) { live(e, kParamOscASrc) = 0.0f; });
        std::vector<float> in(3000);
        for (size_t i = 0; i < in.size(); ++i) in[i] = 0.8f * std::sin(0.003f * i * i);
        auto separate = std::make_unique<EngineState>(*base);
        auto inPlace = std::make_unique<EngineState>(*base);
        // When accumulating in place, the buffer's old contents are the input itself, so the
        // separate output has to start as a copy of the input. When replacing, its starting
        // contents do not matter.
        std::vector<float> out = accumulate ? in : std::vector<float>(in.size(), 0.0f);
        std::vector<float> shared = in;
        render(*separate, in.data(), out.data(), static_cast<int32_t>(in.size()), accumulate);
        // Input and output are the same memory here, so each input sample has to be read before
        // its output is written, and no input may be needed after that.
        render(*inPlace, shared.data(), shared.data(), static_cast<int32_t>(in.size()), accumulate);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(bits(out[i]), bits(shared[i])) << i;
    }
}

TEST(RenderBuffers, NoFramesLeavesStateAndBufferAlone) {
    // Zero and negative counts must return without touching anything; the smallest int32 is
    // included because it has no positive counterpart.
    for (const int32_t frames : {0, -1, std::numeric_limits<int32_t>::min()}) {
        auto s = defaultState();
        auto before = std::make_unique<EngineState>(*s);
        float out[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        render(*s, nullptr, out, frames, true);
        render(*s, nullptr, out, frames, false);
        EXPECT_EQ(std::memcmp(s.get(), before.get(), sizeof(EngineState)), 0);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[3], 4.0f);
    }
}

TEST(RenderHostile, ShortAndEmptyTablesStayInside) {
    // The 55 values not listed are zero.
    const int16_t values[60] = {111, 222, 333, 444, 555};
    struct Case {
        const int16_t* samples;
        int32_t length;
    };
    const Case kCases[] = {{nullptr, 0}, {values, 0},  {nullptr, 256}, {values, -3}, {values, 1},
                           {values, 3},  {values, 49}, {values, 50},   {values, 51}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.length);
        auto s = makeState([](EngineState& e) { live(e, kParamBpm) = 0.0f; });
        s->wave = {c.samples, c.length, 0.0f};
        // A target of 10000 gives speed 10, times 5 makes 50 entries per sample. A table of 3
        // shows why one subtraction of the length is not enough: 0 + 50 - 3 = 47 is still outside.
        s->set.rateFactor = 5.0f;
        s->targetIncrementB = 10000.0f;  // advance of 50 per sample
        s->set.squareShareB = 0.0f;
        s->set.volumeB = 1.0f;
        // A null pointer or a length of zero or less counts as no table, and signal B must then be
        // zero.
        const bool empty = c.samples == nullptr || c.length <= 0;
        float expectPosition = 0.0f;
        eachSample(*s, 2000, [&](int32_t n, float) {
            if (empty) {
                ASSERT_EQ(s->signalB, 0.0f) << n;
                return;
            }
            ASSERT_GE(s->wave.readPosition, 0.0f) << n;
            ASSERT_LT(s->wave.readPosition, static_cast<float>(c.length)) << n;
            const int32_t index = static_cast<int32_t>(s->wave.readPosition);
            ASSERT_EQ(s->signalB, static_cast<float>(values[index])) << n;
            if (c.length > 50) {  // the literal single subtraction suffices here
                expectPosition += 50.0f;
                // For length 51 the positions run 50, 49, 48 and so on: 50 + 50 - 51 = 49. These
                // whole numbers are exact in float.
                if (static_cast<int32_t>(expectPosition) >= c.length) expectPosition -= c.length;
                ASSERT_EQ(bits(s->wave.readPosition), bits(expectPosition)) << n;
            }
        });
    }
}

TEST(RenderHostile, NegativeReadPositionClampsToFirstSample) {
    auto s = makeState([](EngineState& e) { live(e, kParamBpm) = 0.0f; });
    s->set.rateFactor = -1.0f;
    s->set.squareShareB = 0.0f;
    s->set.volumeB = 1.0f;
    s->targetIncrementB = 3000.0f;  // speed 1: one sample back per sample
    s->wave.readPosition = 7.5f;
    eachSample(*s, 100, [&](int32_t n, float) {
        // Going back one entry per sample from 7.5, the seventh sample leaves 0.5. The eighth
        // would reach -0.5 and is set to 0, where the position then stays.
        if (n < 8) return;
        ASSERT_EQ(bits(s->wave.readPosition), 0u) << n;
        ASSERT_EQ(s->signalB, static_cast<float>(rampTable()[0])) << n;
    });
}

TEST(RenderHostile, HugeAndOddPhasesFinish) {
    const float twoTo39 = 549755813888.0f;
    struct Case {
        float start;
        bool wraps;
    };
    const Case kCases[] = {
        {32768.0f, false},
        {32768.5f, true},
        {98304.0f, true},
        {98305.0f, true},
        {163840.0f, true},
        {5.0e6f + 0.5f, true},
        {twoTo39 + 65536.0f * 3.0f + 12288.0f, true},
        {1.0e30f, true},
        {3.0e38f, true},
        {std::numeric_limits<float>::infinity(), true},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {-1.0e30f, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.start);
        auto s = makeState([](EngineState& e) { live(e, kParamBpm) = 0.0f; });
        s->incrementA = 0.0f;
        s->incrementB = 0.0f;
        s->targetIncrementA = 0.0f;
        s->targetIncrementB = 0.0f;
        s->phaseA = c.start;
        s->phaseB = c.start;
        eachSample(*s, 1, [](int32_t, float) {});
        EXPECT_EQ(s->wrapA, c.wraps ? 1.0f : 0.0f);
        if (c.start < 1.0e12f) {
            EXPECT_EQ(bits(s->phaseA), bits(literalWrap(c.start)));
        } else if (std::isfinite(c.start) && c.start > 0.0f) {
            EXPECT_EQ(s->phaseA, 0.0f);  // a multiple of the cycle
        } else if (c.start < 0.0f) {
            EXPECT_EQ(s->phaseA, c.start);  // nothing wraps at the bottom
        }
    }

    // Increments far beyond a cycle per sample, arpeggio at full stretch.
    auto s = makeState([](EngineState& e) {
        live(e, kParamArp0) = 1.0f;
        live(e, kParamSeqSync) = 0.37f;
    });
    s->targetIncrementA = 3.0e37f;
    s->targetIncrementB = 1.0e38f;
    s->set.glideA = 1.0f;
    s->set.glideB = 1.0f;
    eachSample(*s, 1000, [&](int32_t, float) {});
    EXPECT_FALSE(s->phaseA > 32768.0f);
    EXPECT_FALSE(s->phaseB > 32768.0f);
}

// Three ways out of the float range: a hostile live input, settings far outside 0..1, and a
// running field already beyond it. Replacing writes silence for such samples and accumulating
// adds nothing.
TEST(RenderOutputRange, NoSampleLeavesTheFloatRange) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr int32_t kFrames = 4000;
    struct Case {
        const char* what;
        void (*edit)(EngineState&);
    };
    const Case kCases[] = {
        {"live input", [](EngineState& e) { live(e, kParamOscASrc) = 0.0f; }},
        {"huge volumes",
         [](EngineState& e) {
             e.set.volume = 3.0e38f;
             e.set.volumeA = 3.0e38f;
         }},
        {"infinite combined value held",
         [](EngineState& e) {
             for (int32_t& op : e.set.operatorsC) op = 20;  // no operator: the value holds
             e.operatorInUse = 20;
             e.combined = kInf;
         }},
    };
    std::vector<float> in(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 3.0e38f};
        in[static_cast<size_t>(i)] = i % 3 == 0 ? hostile[i % 4] : 0.5f;
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const bool accumulate : {false, true}) {
            SCOPED_TRACE(accumulate);
            auto s = defaultState();
            c.edit(*s);
            std::vector<float> out(kFrames, accumulate ? 0.25f : 0.0f);
            // The engine checks the settings on the parameter side just so.
            render(*s, in.data(), out.data(), kFrames, accumulate,
                   {.settingsChecked = settingsKeepOutputFinite(s->set)});
            int32_t mended = 0;
            for (int32_t i = 0; i < kFrames; ++i) {
                const float x = out[static_cast<size_t>(i)];
                ASSERT_TRUE(std::isfinite(x)) << "sample " << i << ": " << x;
                mended += x == (accumulate ? 0.25f : 0.0f);
            }
            EXPECT_GT(mended, 0);
        }
    }
}

// The corner of what the two checks accept: settings at 1e5, running fields at 1e10, phase A at
// -1e10, pitch scale 1e6, the keys' largest transposition or none; each sign the checks allow,
// each kind of operator, the arpeggio on and off, phase A's increments at their largest or at 0
// (phase A then stays down until a step). A fast tempo brings steps into the render. Nothing is
// looked at afterwards, so any sample out of range would show.
TEST(RenderOutputRange, TheLargestValuesTheChecksAcceptStayFinite) {
    constexpr float kSettings = 1.0e5f;
    constexpr float kRunning = 1.0e10f;
    const int32_t kOperators[] = {1, 2, 3, 7, 8, 11, 12, 14, 15, 16, 20};
    std::mt19937 rng(2024);
    for (const int32_t op : kOperators) {
        for (int32_t variant = 0; variant < 16; ++variant) {
            SCOPED_TRACE(testing::Message() << "operator " << op << ", variant " << variant);
            auto s = makeState([&](EngineState& e) {
                live(e, kParamBpm) = 0.99f;  // a step every 1336 samples
                live(e, kParamArpOnOff) = variant % 2 ? 1.0f : 0.0f;
            });
            EngineSettings& set = s->set;
            const float sign = variant & 2 ? -1.0f : 1.0f;
            // Variants 4 to 7 mix the signs.
            auto signedLargest = [&]() {
                return variant & 4 && rng() % 2 ? -sign * kSettings : sign * kSettings;
            };
            for (int32_t& n : set.notesA) n = static_cast<int32_t>(kSettings);
            for (float& m : set.arpMultipliers) m = kSettings;
            set.freqMultA = kSettings;
            for (float* x : {&set.squareShareA, &set.squareShareB, &set.volume, &set.volumeA,
                             &set.volumeB})
                *x = signedLargest();
            set.glideA = 1.0f;
            set.pitchScale = 1.0e6;
            s->phaseA = -kRunning;
            s->incrementA = variant & 8 ? 0.0f : kRunning;
            s->targetIncrementA = variant & 8 ? 0.0f : kRunning;
            s->arpMultiplierInUse = kRunning;
            s->latch = sign * kRunning;
            s->combined = -sign * kRunning;
            for (int32_t& o : set.operatorsC) o = op;
            s->operatorInUse = op;
            ASSERT_TRUE(settingsKeepOutputFinite(set));
            ASSERT_TRUE(runningFieldsKeepOutputFinite(*s));
            // The keys' largest transposition on every other case.
            const double noteFactor = (op + variant) % 2 ? std::exp2(127.0 / 12.0) : 1.0;
            std::vector<float> out(3000, 0.0f);
            render(*s, nullptr, out.data(), static_cast<int32_t>(out.size()), false,
                   {.noteFactor = noteFactor, .settingsChecked = true});
            for (float x : out) ASSERT_TRUE(std::isfinite(x)) << x;
        }
    }
}

// Just beyond what the checks accept, each value on its own: a larger magnitude, the wrong sign
// where a negative value would let phase A fall without end, NaN.
TEST(RenderOutputRange, TheChecksRefuseWhatTheyDoNotCover) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*edit)(EngineState&);
    };
    const Case kCases[] = {
        {"note A", [](EngineState& e) { e.set.notesA[4] = 100001; }},
        {"negative note A", [](EngineState& e) { e.set.notesA[0] = -1; }},
        {"arpeggio multiplier", [](EngineState& e) { e.set.arpMultipliers[5] = 2.0e5f; }},
        {"negative arpeggio multiplier", [](EngineState& e) { e.set.arpMultipliers[1] = -0.5f; }},
        {"negative frequency multiplier", [](EngineState& e) { e.set.freqMultA = -1.0f; }},
        {"square share B", [](EngineState& e) { e.set.squareShareB = -2.0e5f; }},
        {"volume", [](EngineState& e) { e.set.volume = kNaN; }},
        {"volume A", [](EngineState& e) { e.set.volumeA = 1.0e6f; }},
        {"glide A", [](EngineState& e) { e.set.glideA = kNaN; }},
        {"pitch scale", [](EngineState& e) { e.set.pitchScale = 2.0e6; }},
        {"negative pitch scale", [](EngineState& e) { e.set.pitchScale = -1.0; }},
        {"phase A", [](EngineState& e) { e.phaseA = -2.0e10f; }},
        {"negative increment A", [](EngineState& e) { e.incrementA = -1.0f; }},
        {"target A", [](EngineState& e) { e.targetIncrementA = 2.0e10f; }},
        {"multiplier in use", [](EngineState& e) { e.arpMultiplierInUse = kNaN; }},
        {"latch", [](EngineState& e) { e.latch = -std::numeric_limits<float>::infinity(); }},
        {"combined", [](EngineState& e) { e.combined = 3.0e38f; }},
        {"live input", [](EngineState& e) { live(e, kParamOscASrc) = 0.0f; }},
    };
    const auto fresh = defaultState();
    EXPECT_TRUE(settingsKeepOutputFinite(fresh->set));
    EXPECT_TRUE(runningFieldsKeepOutputFinite(*fresh));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto s = defaultState();
        c.edit(*s);
        EXPECT_FALSE(settingsKeepOutputFinite(s->set) && runningFieldsKeepOutputFinite(*s));
    }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(RenderFloatingPoint, OwnModeWhateverTheCallersAndCallersModeRestored) {
    const unsigned plain = _mm_getcsr() & ~(0x8040u | 0x6000u | 0x3Fu);
    const unsigned kCallerModes[] = {
        plain,                         // what the test runs in
        plain | 0x8040u,               // flush-to-zero and denormals-are-zero already on
        plain | 0x6000u,               // round toward zero
        plain | 0x4000u,               // round up
        (plain | 0x8040u) & ~0x1F80u,  // every exception unmasked
    };
    std::vector<float> in(2000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = i % 3 == 0 ? 1.0e-40f : std::sin(0.1f * i);
    std::vector<float> first;
    for (const unsigned mode : kCallerModes) {
        SCOPED_TRACE(mode);
        auto s = makeState([](EngineState& e) { live(e, kParamOscASrc) = 0.0f; });
        s->set.volumeA = 1.0f;
        std::vector<float> out(in.size(), 0.0f);
        _mm_setcsr(mode);
        render(*s, in.data(), out.data(), 1, true);  // a denormal input sample reads as zero
        const unsigned after = _mm_getcsr();
        _mm_setcsr(plain);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(bits(s->signalA), 0u);
        _mm_setcsr(mode);
        render(*s, in.data() + 1, out.data() + 1, static_cast<int32_t>(in.size()) - 1, true);
        _mm_setcsr(plain);
        if (first.empty()) {
            first = out;
        } else {
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(bits(out[i]), bits(first[i])) << i;
        }
    }
}
#endif

// ---- A literal model of one sample, written for clarity and checked against the renderer.

class ReferenceModel {
public:
    // Copies the whole state, but the wave table in it is a pointer, so the model reads the same
    // samples as the original and the table has to outlive both.
    explicit ReferenceModel(const EngineState& s) : s_(std::make_unique<EngineState>(s)) {}
    const EngineState& state() const { return *s_; }

    void render(const float* in, float* out, int32_t frames, bool accumulate) {
#if defined(__x86_64__) || defined(__i386__)
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(saved | 0x8040u);
#endif
        // Counts the input samples used within one call. It moves only when the live input is
        // selected.
        int32_t inPos = 0;
        for (int32_t i = 0; i < frames; ++i) sample(in, inPos, out[i], accumulate);
#if defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(saved);
#endif
    }

private:
    // d and f make each change of width visible: the model calculates in double and rounds to
    // float only where a value is stored in the state or put out.
    static double d(float x) {
        return static_cast<double>(x);
    }
    static float f(double x) {
        return static_cast<float>(x);
    }

    static bool wrap(float& phase) {
        bool wrapped = false;
        // The top itself does not wrap: 98304 goes to 32768 and stays, while 98305 goes to 32769
        // and then to -32767. The limit of 1000 rounds ends the loop for phases on which
        // subtraction has no effect.
        for (int32_t guard = 0; guard < 1000 && phase > 32768.0f; ++guard) {
            phase = f(d(phase) - 65536.0);
            wrapped = true;
        }
        return wrapped;
    }

    void sample(const float* in, int32_t& inPos, float& out, bool accumulate) {
        EngineState& s = *s_;
        EngineSettings& set = s.set;

        s.cycleCounter += 1;
        if (static_cast<double>(s.cycleCounter) >= d(set.cycleLengthSamples)) {
            s.cycleCounter = 0;
            for (int32_t x = 0; x < kNumSequencers; ++x) s.stepIndex[x] = s.tablePosition[x] = 0;
            s.latch = 32000.0f;
            s.thresholdA = f(d(set.pulseWidthA) * 65536.0 / 100.0 - 32768.0);
            s.thresholdB = f(d(set.pulseWidthB) * 65536.0 / 100.0 - 32768.0);
            s.incrementA = 0.0f;
            s.incrementB = 0.0f;
            s.combined = 0.0f;
            s.targetIncrementA = f(static_cast<double>(set.notesA[0]) * d(set.freqMultA));
            s.targetIncrementB = f(static_cast<double>(set.notesB[0]) * d(set.freqMultB));
            s.operatorInUse = set.operatorsC[0];
            s.arpCountdown = set.arpStartPeriod;
            s.arpPeriod = set.arpStartPeriod;
            s.cycleCounter = 1;
        }

        if (set.live[slotOf(kParamArpOnOff)] > 0.5f) {
            s.phaseA = f(d(s.phaseA) + d(s.incrementA) * set.pitchScale);
        } else {
            s.phaseA =
                f(d(s.phaseA) + d(s.incrementA) * d(s.arpMultiplierInUse) * set.pitchScale);
        }
        s.wrapA = wrap(s.phaseA) ? 1.0f : 0.0f;

        s.pulseA = s.phaseA > s.thresholdA ? 32000.0f : -32000.0f;
        s.sawA = s.phaseA;
        s.signalA = f(d(set.squareShareA) / 100.0 * d(s.pulseA) +
                      (1.0 - d(set.squareShareA) / 100.0) * d(s.sawA));
        s.incrementA =
            f(d(s.incrementA) + (d(s.targetIncrementA) - d(s.incrementA)) / d(set.glideA));

        s.phaseB = f(d(s.phaseB) + d(s.incrementB) * set.pitchScale);
        wrap(s.phaseB);
        if (s.wrapA > 0.5f) {
            s.phaseB = f((1.0 - d(set.syncAmount) / 100.0) * (d(s.phaseB) + 32768.0) - 32768.0);
        }

        if (s.wrapA > 0.5f) {
            s.arpCountdown = f(d(s.arpCountdown) - 1.0);
            if (s.arpCountdown <= 0.0f) {
                s.arpCountdown = s.arpPeriod;
                s.arpIndex = (s.arpIndex + 1) % set.arpLength;
                s.arpMultiplierInUse = set.arpMultipliers[s.arpIndex];
                s.arpPeriod = f(d(s.arpPeriod) * d(set.arpRate));
            }
        }

        s.pulseB = s.phaseB > s.thresholdB ? 32000.0f : -32000.0f;

        const double t = d(s.targetIncrementB);
        double r;
        if (t < 2500.0) {
            r = t / 2500.0 + d(0.1f);
            if (r > 1.0) r = 1.0;
        } else {
            r = (t - 2500.0) / 7500.0 * 10.0;
            if (r < 1.0) r = 1.0;
        }
        WaveTable& w = s.wave;
        w.readPosition = f(d(w.readPosition) + r * d(set.rateFactor) * set.pitchScale);
        if (static_cast<int32_t>(w.readPosition) >= w.length)
            w.readPosition = f(d(w.readPosition) - w.length);
        if (w.readPosition < 0.0f) w.readPosition = 0.0f;
        const int32_t index = static_cast<int32_t>(w.readPosition);
        EXPECT_TRUE(index >= 0 && index < w.length);
        const float tableSample =
            index >= 0 && index < w.length ? static_cast<float>(w.samples[index]) : 0.0f;

        s.signalB = f(d(set.squareShareB) / 100.0 * d(s.pulseB) +
                      (1.0 - d(set.squareShareB) / 100.0) * d(tableSample));
        s.incrementB =
            f(d(s.incrementB) + (d(s.targetIncrementB) - d(s.incrementB)) / d(set.glideB));

        for (int32_t x = 0; x < kNumSequencers; ++x) {
            const int32_t p = s.tablePosition[x];
            if (p < s.steps.written[x] &&
                static_cast<double>(s.cycleCounter) >= d(stepEntry(s.steps, nullptr, x, p))) {
                s.tablePosition[x] += 1;
                s.stepIndex[x] = (s.stepIndex[x] + 1) % set.length[x];
                const int32_t k = s.stepIndex[x];
                if (x == kSeqA)
                    s.targetIncrementA = f(static_cast<double>(set.notesA[k]) * d(set.freqMultA));
                if (x == kSeqB)
                    s.targetIncrementB = f(static_cast<double>(set.notesB[k]) * d(set.freqMultB));
                if (x == kSeqC) s.operatorInUse = set.operatorsC[k];
            }
        }

        if (set.live[slotOf(kParamOscASrc)] < 0.5f) {
            s.signalA = f(d(in[inPos]) * 32768.0);
            ++inPos;
        }

        s.signalA = f(d(s.signalA) * d(set.volumeA));
        s.signalB = f(d(s.signalB) * d(set.volumeB));
        const float a = s.signalA;
        const float b = s.signalB;
        const auto n = [](float v) { return static_cast<int32_t>(v); };  // in range here
        switch (s.operatorInUse) {
            case 1: s.combined = f((d(a) + d(b)) / 2.0); break;
            case 2: {
                double v = d(a) + d(b);
                if (v > 32767.0) v = 32767.0;
                if (v < -32767.0) v = -32767.0;
                s.combined = f(v);
                break;
            }
            case 3: s.combined = f(d(a) * d(b) / 32768.0); break;
            case 4: s.combined = (a > 0 && b > 0) ? 32000.0f : -32000.0f; break;
            case 5: s.combined = (a > 0 || b > 0) ? 32000.0f : -32000.0f; break;
            case 6: {
                float v = -32000.0f;
                if (a > 0) v = -v;
                if (b > 0) v = -v;
                s.combined = v;
                break;
            }
            case 7: s.combined = a < b ? b : a; break;
            case 8:
                s.combined = std::fabs(d(a)) < std::fabs(d(b)) ? f((d(a) + d(b)) / 2.0) : 0.0f;
                break;
            case 9: s.combined = a; break;
            case 10: s.combined = b; break;
            case 11: {
                const int32_t count = ((n(b) >> 13) + 4) & 31;
                s.combined =
                    static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(n(a)) << count));
                break;
            }
            case 12: s.combined = f(d(a) * d(b) / 65536.0 + d(a) / 4.0 + d(b) / 4.0); break;
            case 13: s.combined = b > 0 ? -a : a; break;
            case 14:
                if (b > 0) s.latch = a;
                s.combined = s.latch;
                break;
            case 15:
                if (a > 0) s.latch = 32000.0f;
                if (b < 0) s.latch = -32000.0f;
                s.combined = s.latch;
                break;
            case 16: s.combined = static_cast<float>(n(a) & n(b)); break;
            case 17: s.combined = static_cast<float>(n(a) | n(b)); break;
            case 18: s.combined = static_cast<float>(n(a) ^ n(b)); break;
            default: break;
        }

        out = f((accumulate ? d(out) : 0.0) + d(s.combined) / 32768.0 * d(set.volume));
    }

    std::unique_ptr<EngineState> s_;
};

// Random settings within the parameters' 0..1 range, short cycles so that restarts happen.
std::unique_ptr<EngineState> randomState(uint32_t seed, std::vector<int16_t>& table) {
    // The seed fixes the sequence of draws. Adding, removing or moving a draw changes all later
    // values, and with them what a given seed covers.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto s = std::make_unique<EngineState>();
    for (float& v : s->set.live) v = unit(rng);
    live(*s, kParamArpOnOff) = static_cast<float>(rng() % 2);
    live(*s, kParamOscASrc) = static_cast<float>(rng() % 3 == 0 ? 0 : 1);
    // The tempo is kept away from zero and the measures low, so that cycles are short enough for
    // the restart that expectMatchesModel demands within 3 seconds.
    live(*s, kParamBpm) = 0.15f + 0.85f * unit(rng);
    live(*s, kParamMeasures) = 0.15f * unit(rng);
    if (rng() % 2) live(*s, kParamSeqAPm) = 0.0f;  // glide 1
    if (rng() % 2) live(*s, kParamSeqBPm) = 0.0f;
    if (rng() % 2) live(*s, kParamSeqSync) = 1.0f;
    // Every operator number, 1 to 21, over the seeds.
    for (int32_t i = 0; i < kNumSteps; ++i) {
        // The count runs on from one seed to the next, so neighbouring seeds cover different
        // operators. A stored op / 100 selects operator op + 1, as 0.02 selects operator 3 in the
        // ring modulation test.
        const int32_t op = static_cast<int32_t>((seed * kNumSteps + i) % 21);
        live(*s, kParamComb0 + i) = op == 20 ? 0.19999f : static_cast<float>(op) / 100.0f;
    }
    table.resize(kWaveShapeLength);
    for (int16_t& v : table) v = static_cast<int16_t>(static_cast<int32_t>(rng() % 65536) - 32768);
    const float rates[] = {1.0f, 2.0f, 5.0f};
    s->set.rateFactor = rates[rng() % 3];
    // The state points into the caller's vector, which therefore must not be resized or destroyed
    // while the state is in use.
    s->wave = {table.data(), static_cast<int32_t>(table.size()), 0.0f};
    s->phaseA = 65536.0f * unit(rng) - 32768.0f;
    s->phaseB = 65536.0f * unit(rng) - 32768.0f;
    deriveAndReset(*s);
    return s;
}

// Renders 3 s of a random state in random blocks, and compares every sample and the final state
// with the literal model. A pitch scale of 0 keeps the derived one.
void expectMatchesModel(uint32_t seed, double pitchScale) {
    constexpr int32_t kSamples = 3 * 44100;
    const int32_t kBlockSizes[] = {1, 2, 31, 64, 511, 512, 4096};
    SCOPED_TRACE(seed);
    std::vector<int16_t> table;
    auto state = randomState(seed, table);
    // Set after the derivation, which would otherwise overwrite it, and before the model takes its
    // copy, so that both sides use the same scale.
    if (pitchScale != 0.0) state->set.pitchScale = pitchScale;
    ReferenceModel model(*state);
    std::mt19937 rng(seed * 7919u);
    std::uniform_real_distribution<float> sound(-1.0f, 1.0f);
    std::vector<float> in(kSamples), got(kSamples), want(kSamples);
    for (int32_t i = 0; i < kSamples; ++i) in[i] = sound(rng);
    // Both buffers begin with the same sound, since accumulating blocks add to what is there.
    for (int32_t i = 0; i < kSamples; ++i) got[i] = want[i] = sound(rng) * 0.25f;
    int32_t restarts = 0;
    for (int32_t pos = 0; pos < kSamples;) {
        const int32_t frames = std::min(kBlockSizes[rng() % 7], kSamples - pos);
        const bool accumulate = rng() % 4 != 0;
        const int64_t before = state->cycleCounter;
        render(*state, in.data() + pos, got.data() + pos, frames, accumulate);
        model.render(in.data() + pos, want.data() + pos, frames, accumulate);
        // Without a restart the counter grows by exactly the number of frames. A smaller value
        // means that at least one restart fell inside the block.
        restarts += state->cycleCounter < before + frames;
        for (int32_t i = pos; i < pos + frames; ++i) {
            // Stops at the first differing sample, because the state carries a difference on and
            // the later samples would only repeat it.
            ASSERT_EQ(bits(got[i]), bits(want[i]))
                << "sample " << i << ": " << got[i] << " vs " << want[i];
        }
        pos += frames;
    }
    // Makes sure that the seed exercised the restart code at all; a run without one would say
    // nothing about it.
    EXPECT_GT(restarts, 0);
    const EngineState& m = model.state();
    // The single fields are compared first so that a failure names the one that differs. The
    // comparison of the whole state at the end covers everything not listed.
    EXPECT_EQ(state->cycleCounter, m.cycleCounter);
    EXPECT_EQ(bits(state->phaseA), bits(m.phaseA));
    EXPECT_EQ(bits(state->phaseB), bits(m.phaseB));
    EXPECT_EQ(bits(state->incrementA), bits(m.incrementA));
    EXPECT_EQ(bits(state->incrementB), bits(m.incrementB));
    EXPECT_EQ(bits(state->wave.readPosition), bits(m.wave.readPosition));
    EXPECT_EQ(bits(state->arpCountdown), bits(m.arpCountdown));
    EXPECT_EQ(bits(state->arpPeriod), bits(m.arpPeriod));
    EXPECT_EQ(state->arpIndex, m.arpIndex);
    EXPECT_EQ(bits(state->latch), bits(m.latch));
    EXPECT_EQ(bits(state->combined), bits(m.combined));
    EXPECT_EQ(std::memcmp(state.get(), &m, sizeof(EngineState)), 0);
}

TEST(RenderReference, MatchesLiteralModelBitForBit) {
    for (uint32_t seed = 1; seed <= 10; ++seed) expectMatchesModel(seed, 0.0);
}

// At another engine rate the scale multiplies the phase advances of both oscillators and the
// table's read advance. Powers of two scale exactly, so the model's order of the products does
// not matter here.
TEST(RenderReference, PitchScaleMultipliesPhaseAndTableAdvances) {
    for (const double scale : {0.5, 2.0}) {
        SCOPED_TRACE(scale);
        // These seeds differ from those of the test above, so the scaled runs also bring new
        // settings.
        for (uint32_t seed = 11; seed <= 13; ++seed) expectMatchesModel(seed, scale);
    }
}

}  // namespace
}  // namespace seqsynth
