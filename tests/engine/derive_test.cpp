// Derivation, step-time rebuild and reset values from the live copy.
#include "engine/derive.h"

#include <algorithm>
#include <limits>
#include <bit>
#include <cmath>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "engine/parameters.h"
#include "engine/program_bank.h"

namespace seqsynth {
namespace {

// Checks how parameter values become engine settings, step tables and reset values. A Fixture
// starts from the default program; a test overwrites single parameters, calls derive() and
// compares exact results, mostly at the edges of a range. This slow loop is the reference for the
// fold, and the engine's version has to agree with it to the last bit wherever the loop comes to
// an end.
float literalFold(float v) {
    // The float 0.2f is slightly above the double 0.2, so an input of 0.2f passes the test, is
    // reduced once and becomes 0.
    while (static_cast<double>(v) > 0.2) {
        v = static_cast<float>(static_cast<double>(v) - static_cast<double>(0.2f));
    }
    return v;
}

struct Fixture {
    EngineSettings set{};
    StepTimes steps{};
    std::unique_ptr<StepTable> older = std::make_unique<StepTable>();
    Fixture() { fillDefaultProgram(set.live); }
    void write(int32_t index, float value) { set.live[slotOf(index)] = value; }
    void derive() {
        deriveSettings(set);
        rebuildStepTimes(set, steps, kEngineSampleRate, older.get());
    }
    float entry(int32_t x, int32_t i) const { return stepEntry(steps, older.get(), x, i); }
};

TEST(Fold, MatchesTheLiteralLoopWhereverItFinishes) {
    const float edges[] = {0.2f,       0.20000002f, 0.25f,      0.4f,       0.5f,
                           0.50000006f, 1.0f,       1.1f,       2.0f,       3.3f,
                           1024.3f,    65536.1f,    2097152.0f, 2097152.25f, 4194303.5f};
    for (float v : edges) {
        SCOPED_TRACE(v);
        // Compares bit patterns, so a difference in the last place or in the sign of zero counts.
        EXPECT_EQ(std::bit_cast<uint32_t>(foldCombValue(v)), std::bit_cast<uint32_t>(literalFold(v)));
    }
    std::mt19937 rng(1234);
    // Draws exponents, so small and large values come up alike, from about 0.203. Below 4194304
    // neighbouring floats are at most 0.25 apart, so subtracting 0.2 still moves the value and the
    // reference loop ends.
    std::uniform_real_distribution<double> exponent(-2.3, std::log2(4194303.0));
    for (int i = 0; i < 300; ++i) {
        const float v = static_cast<float>(std::exp2(exponent(rng)));
        SCOPED_TRACE(v);
        ASSERT_EQ(std::bit_cast<uint32_t>(foldCombValue(v)), std::bit_cast<uint32_t>(literalFold(v)));
    }
}

TEST(Fold, ValuesTheLiteralLoopNeverFinishesLandInRange) {
    // Near 1e9 neighbouring floats are 64 apart and subtracting 0.2 rounds back to the same value,
    // so the reference would spin; infinity does not shrink either. For such inputs the range is
    // checked instead of an exact result.
    for (float v : {4194304.0f, 1e9f, 3.4e38f, INFINITY}) {
        SCOPED_TRACE(v);
        const float f = foldCombValue(v);
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 0.2f);
    }
    // NaN and negative infinity are not above 0.2, so they come back unchanged.
    EXPECT_TRUE(std::isnan(foldCombValue(NAN)));
    EXPECT_EQ(foldCombValue(-INFINITY), -INFINITY);
}

TEST(Derivation, DefaultProgram) {
    Fixture f;
    f.derive();
    const int32_t notesA[] = {5, 15, 25, 34, 44, 55, 64, 75, 85, 94};
    const int32_t notesB[] = {2, 7, 12, 18, 23, 28, 33, 37, 43, 47};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.set.notesA[i], notesA[i]);
        EXPECT_EQ(f.set.notesB[i], notesB[i]);
        EXPECT_EQ(f.set.operatorsC[i], 9);
    }
    for (int x = 0; x < 3; ++x) EXPECT_EQ(f.set.length[x], 8);
    EXPECT_EQ(f.set.stepClocks[0], 12);
    EXPECT_EQ(f.set.stepClocks[1], 6);
    EXPECT_EQ(f.set.stepClocks[2], 12);
    EXPECT_EQ(f.set.arpLength, 4);
    EXPECT_EQ(f.set.arpStartPeriod, 3.0f);
    EXPECT_EQ(f.set.arpRate, 0.5f);
    const float mult[] = {2, 4, 6, 8, 10, 12};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(f.set.arpMultipliers[i], mult[i]) << i;
    EXPECT_EQ(f.set.glideA, 1000.0f);
    EXPECT_EQ(f.set.glideB, 1000.0f);
    EXPECT_EQ(f.set.pulseWidthA, 50.0f);
    EXPECT_EQ(f.set.pulseWidthB, 50.0f);
    EXPECT_EQ(f.set.tempo, 120.0f);
    EXPECT_EQ(f.set.measureCount, 1.0f);
    EXPECT_EQ(f.set.freqMultA, 50.0f);
    // Taken from the derived settings, so derive() has to run first. The increment of 250 is the
    // first note, 5, times freqMultA, 50; operator, period and multiplier equal the first derived
    // ones.
    const ResetValues r = resetValuesFor(f.set);
    EXPECT_EQ(r.thresholdA, 0.0f);
    EXPECT_EQ(r.thresholdB, 0.0f);
    EXPECT_EQ(r.targetIncrementA, 250.0f);
    EXPECT_EQ(r.targetIncrementB, 100.0f);
    EXPECT_EQ(r.operatorInUse, 9);
    EXPECT_EQ(r.arpPeriod, 3.0f);
    EXPECT_EQ(r.arpMultiplierInUse, 2.0f);
}

TEST(Derivation, ConversionsAtTheirEdges) {
    struct Case {
        int32_t index;
        float value;
        int32_t (*read)(const EngineSettings&);
        int32_t expected;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case.
    auto lenA = [](const EngineSettings& s) { return s.length[0]; };
    auto clocksB = [](const EngineSettings& s) { return s.stepClocks[1]; };
    auto arpLen = [](const EngineSettings& s) { return s.arpLength; };
    auto measures = [](const EngineSettings& s) { return static_cast<int32_t>(s.measureCount); };
    auto op0 = [](const EngineSettings& s) { return s.operatorsC[0]; };
    // Lengths step up at each tenth and stay within 1..10: 0.0999 gives 1, 0.1 gives 2, and 0.9
    // and 1.0 both give 10. Clocks have a lower limit of 1, and a huge value stops at the largest
    // int32_t. For the operator, 0.2f folds to 0 and gives 1, while 0.19999 is not folded and
    // gives 21.
    const Case cases[] = {
        {30, 0.9f, lenA, 10},      {30, 1.0f, lenA, 10},     {30, 0.0999f, lenA, 1},
        {30, 0.1f, lenA, 2},       {30, -5.0f, lenA, 1},     {30, 1e30f, lenA, 10},
        {34, 0.0f, clocksB, 1},    {34, 1.0f, clocksB, 101}, {34, -1.0f, clocksB, 1},
        {34, 1e30f, clocksB, 2147483647},
        {56, 0.9f, arpLen, 6},     {56, 0.5f, arpLen, 6},    {56, 0.3f, arpLen, 4},
        {56, -1.0f, arpLen, 1},    {56, NAN, arpLen, 1},
        {60, 0.5f, measures, 6},   {60, 1.0f, measures, 11},
        {20, 0.17f, op0, 18},      {20, 0.2f, op0, 1},       {20, 0.19999f, op0, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        Fixture f;
        f.write(c.index, c.value);
        f.derive();
        EXPECT_EQ(c.read(f.set), c.expected);
    }
}

TEST(Derivation, GlidesAndPulseWidthsAtLeastOne) {
    Fixture f;
    // Half of the smallest useful glide: the result is lifted to 1, while glideB keeps its
    // default.
    f.write(38, 0.00005f);
    f.write(36, 0.0f);
    f.derive();
    EXPECT_EQ(f.set.glideA, 1.0f);
    EXPECT_EQ(f.set.pulseWidthA, 1.0f);
    EXPECT_EQ(f.set.glideB, 1000.0f);
}

TEST(StepTimes, DefaultTables) {
    Fixture f;
    f.derive();
    EXPECT_EQ(f.set.cycleLengthSamples, 88200.0f);
    EXPECT_EQ(f.set.stepsPerCycle[0], 8.0f);
    EXPECT_EQ(f.set.stepsPerCycle[1], 16.0f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f.entry(0, i), 11025.0f * static_cast<float>(i + 1)) << i;
        EXPECT_EQ(f.entry(2, i), 11025.0f * static_cast<float>(i + 1)) << i;
    }
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.entry(1, i), 5512.5f * static_cast<float>(i + 1)) << i;
    EXPECT_EQ(f.steps.written[0], 8);
    EXPECT_EQ(f.steps.written[1], 16);
}

TEST(StepTimes, SevenClocksAndSixMeasures) {
    Fixture f;
    f.write(33, 0.065f);  // 7 clocks
    f.derive();
    EXPECT_EQ(f.set.stepClocks[0], 7);
    EXPECT_EQ(f.steps.written[0], 14);
    EXPECT_GT(f.entry(0, 13), f.set.cycleLengthSamples);
    EXPECT_LT(f.entry(0, 12), f.set.cycleLengthSamples);

    Fixture g;
    g.write(60, 0.5f);
    g.derive();
    EXPECT_EQ(g.set.cycleLengthSamples, 529200.0f);
    EXPECT_EQ(g.entry(0, 0), 11025.0f) << "a step's length does not depend on the measures";
}

TEST(StepTimes, RebuildsKeepLaterEntriesAndNeverPassTheTable) {
    Fixture f;
    f.write(60, 1.0f);   // 11 measures
    f.write(33, 0.0f);   // one clock: 1056 steps wanted
    f.derive();
    EXPECT_EQ(f.steps.written[0], 960);
    const float entry500 = f.entry(0, 500);
    f.write(60, 0.0f);   // one measure: 96 entries rewritten, the rest kept
    f.derive();
    EXPECT_EQ(f.steps.written[0], 960);
    EXPECT_EQ(f.entry(0, 500), entry500);
    EXPECT_EQ(f.entry(0, 95), f.set.cycleLengthSamples);
}

TEST(StepTimes, TempoZeroNeverSteps) {
    Fixture f;
    f.write(48, 0.0f);
    f.derive();
    EXPECT_TRUE(std::isinf(f.set.cycleLengthSamples));
    EXPECT_TRUE(std::isinf(f.entry(0, 0)));
}

// The tables as the rebuild writes them literally: every entry it needs, the rest kept.
struct LiteralTables {
    float entry[kNumSequencers][kStepTableSize] = {};
    int32_t written[kNumSequencers] = {};
    void rebuild(const EngineSettings& set) {
        for (int32_t x = 0; x < kNumSequencers; ++x) {
            const double stepLength = static_cast<double>(set.cycleLengthSamples) /
                                      static_cast<double>(set.stepsPerCycle[x]);
            int32_t i = 0;
            for (; i < kStepTableSize && static_cast<double>(i) < set.stepsPerCycle[x]; ++i)
                entry[x][i] = static_cast<float>(stepLength * static_cast<double>(i + 1));
            written[x] = std::max(written[x], i);
        }
    }
};

// Long runs of rebuilds whose tables shrink, and tempo changes between them, so that layers pile
// up, cover one another and fold into the older table: every entry stays the literal one, bit for
// bit. Without an older table the newest kStepLayers rebuilds are all that is kept.
TEST(StepTimes, LayersGiveTheLiteralEntries) {
    std::mt19937 rng(7);
    Fixture f;
    LiteralTables literal;
    int32_t folds = 0;
    for (int32_t k = 0; k < 600; ++k) {
        SCOPED_TRACE(k);
        // Runs of shrinking tables (more clocks per step, fewer measures), now and then a jump
        // back up or a hostile value.
        const uint32_t r = rng() % 16;
        f.write(33 + static_cast<int32_t>(rng() % 3), static_cast<float>(k % 40) / 100.0f + 0.005f);
        if (r == 0) f.write(60, static_cast<float>(rng() % 11) / 10.0f);
        if (r == 1) f.write(48, static_cast<float>(rng() % 300) / 1000.0f);
        if (r == 2) f.write(60, 3.0f);  // 31 measures: more entries than the table holds
        if (r == 3) f.write(34, -0.5f);
        const int32_t depthBefore = f.steps.depth[0];
        f.derive();
        folds += depthBefore == kStepLayers && f.steps.depth[0] == kStepLayers;
        literal.rebuild(f.set);
        for (int32_t x = 0; x < kNumSequencers; ++x) {
            ASSERT_EQ(f.steps.written[x], literal.written[x]) << x;
            for (int32_t i = 0; i < literal.written[x]; ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(f.entry(x, i)),
                          std::bit_cast<uint32_t>(literal.entry[x][i]))
                    << x << " " << i;
        }
    }
    EXPECT_GT(folds, 20);  // the run really went past kStepLayers layers

    // No older table: what the oldest layers alone wrote is never reached. Clocks 1 to 10 ask
    // for 96, 48, 32, 24, 20, 16, 14, 12, 11 and 10 entries: the first two layers go.
    StepTimes alone{};
    EngineSettings set{};
    fillDefaultProgram(set.live);
    deriveSettings(set);
    for (int32_t clocks = 1; clocks <= kStepLayers + 2; ++clocks) {
        set.stepClocks[0] = clocks;
        rebuildStepTimes(set, alone);
    }
    EXPECT_EQ(alone.depth[0], kStepLayers);
    EXPECT_EQ(alone.written[0], 96);
    EXPECT_EQ(stepEntry(alone, nullptr, 0, 95), std::numeric_limits<float>::infinity());
    EXPECT_EQ(stepEntry(alone, nullptr, 0, 40), std::numeric_limits<float>::infinity());
    EXPECT_EQ(stepEntry(alone, nullptr, 0, 31), 88200.0f);
    EXPECT_EQ(stepEntry(alone, nullptr, 0, 0),
              static_cast<float>(88200.0 / static_cast<double>(9.6f)));
}

TEST(Reset, AssignsTheRunningFields) {
    Fixture f;
    f.write(36, 0.25f);
    f.derive();
    // Values a reset would not leave behind, so that each field it assigns shows.
    EngineState st{};
    st.phaseA = 123.0f;
    st.cycleCounter = 999;
    st.stepIndex[1] = 4;
    st.wave.readPosition = 17.5f;
    st.latch = -5.0f;
    applyReset(st, resetValuesFor(f.set));
    EXPECT_EQ(st.phaseA, 123.0f) << "phases run through a reset";
    EXPECT_EQ(st.cycleCounter, 0);
    EXPECT_EQ(st.stepIndex[1], 0);
    EXPECT_EQ(st.wave.readPosition, 0.0f);
    EXPECT_EQ(st.latch, 32000.0f);
    // Parameter 36 at 0.25 moves this from the 0 of the default pulse width, 50, to -16384.
    EXPECT_EQ(st.thresholdA, -16384.0f);
    EXPECT_EQ(st.arpCountdown, 3.0f);
}

}  // namespace
}  // namespace seqsynth
