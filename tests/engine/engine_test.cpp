// The hand-over from the parameter side to the audio thread: newest set, events once each and in
// order, and retired tables kept while the audio thread can still reach them.
#include "engine/engine.h"

#include <bit>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/numeric.h"
#include "engine/parameters.h"
#include "engine/program_bank.h"
#include "tests/support/test_helpers.h"

namespace seqsynth {
namespace {

using testsupport::bits;

// An engine with the default program, derived, reset and handed over once.
struct Fixture {
    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    std::vector<float> out = std::vector<float>(8192, 0.0f);

    Fixture() {
        fillDefaultProgram(engine->settings().live);
        engine->useBuiltInShape(0);
        engine->settings().rateFactor = 1.0f;
        engine->derive();
        engine->reset();
        engine->publish();
    }
    void write(int32_t index, float value) {
        engine->settings().live[slotOf(index)] = value;
        engine->derive();
    }
    void render(int32_t frames) { engine->process(nullptr, out.data(), frames, false); }
    const EngineState& audio() const { return engine->audioState(); }
};

std::unique_ptr<PreparedWave> waveOf(std::vector<int16_t> samples) {
    auto wave = std::make_unique<PreparedWave>();
    wave->outcome = WavOutcome::kLoaded;
    wave->samples = std::move(samples);
    return wave;
}

TEST(HandOver, NothingArrivesBeforeAPublishAndTheNewestSetWins) {
    Fixture f;
    f.render(0);
    f.write(kParamBpm, 0.2f);
    f.render(0);
    EXPECT_EQ(bits(f.audio().set.tempo), bits(120.0f)) << "not published yet";
    for (float bpm : {0.2f, 0.3f, 0.05f}) {
        f.write(kParamBpm, bpm);
        f.engine->publish();
    }
    f.render(0);
    EXPECT_EQ(bits(f.audio().set.tempo), bits(50.0f));
}

TEST(HandOver, ResetsApplyOnceWithTheValuesOfTheirMoment) {
    Fixture f;
    f.render(1000);
    ASSERT_EQ(f.audio().cycleCounter, 1000);

    f.write(kParamSeqAPW, 0.5f);
    f.engine->reset();
    // A later change without a reset reaches the settings but not the reset's values.
    f.write(kParamSeqAPW, 0.9f);
    f.engine->publish();
    f.render(10);
    EXPECT_EQ(f.audio().cycleCounter, 10);
    EXPECT_EQ(bits(f.audio().thresholdA), bits(thresholdFor(50.0f)));
    EXPECT_EQ(bits(f.audio().set.pulseWidthA), bits(90.0f));

    // Publishing again without a new reset does not reset again.
    f.engine->publish();
    f.render(10);
    EXPECT_EQ(f.audio().cycleCounter, 20);
}

TEST(HandOver, ReadRestartsApplyOnceAndAfterAnEarlierReset) {
    Fixture f;
    f.render(3000);
    ASSERT_GT(f.audio().wave.readPosition, 0.0f);
    // A rebuild after a reset, both in one hand-over: the counter restarts (reset) and the read
    // position restarts (both), once.
    f.engine->reset();
    f.engine->rebuildStepTimes();
    f.engine->publish();
    f.render(0);
    EXPECT_EQ(f.audio().cycleCounter, 0);
    EXPECT_EQ(bits(f.audio().wave.readPosition), bits(0.0f));
    f.render(500);
    const float position = f.audio().wave.readPosition;
    ASSERT_GT(position, 0.0f);
    f.engine->publish();
    f.render(0);
    EXPECT_EQ(bits(f.audio().wave.readPosition), bits(position)) << "applied a second time";
    EXPECT_EQ(f.audio().cycleCounter, 500);

    // A rebuild alone restarts the read position and leaves the counter running.
    f.engine->rebuildStepTimes();
    f.engine->publish();
    f.render(0);
    EXPECT_EQ(bits(f.audio().wave.readPosition), bits(0.0f));
    EXPECT_EQ(f.audio().cycleCounter, 500);
}

TEST(HandOver, StepTablesTravelWithTheirRebuild) {
    Fixture f;
    f.render(0);
    const float before = f.audio().steps.entry[kSeqA][0];
    f.write(kParamBpm, 0.24f);  // twice the tempo: every entry halves, once rebuilt
    f.engine->publish();
    f.render(0);
    EXPECT_EQ(bits(f.audio().steps.entry[kSeqA][0]), bits(before)) << "changed without a rebuild";
    f.engine->rebuildStepTimes();
    f.engine->publish();
    f.render(0);
    EXPECT_EQ(bits(f.audio().steps.entry[kSeqA][0] * 2.0f), bits(before));
    EXPECT_EQ(bits(f.audio().steps.entry[kSeqB][5]), bits(f.engine->stepTimes().entry[kSeqB][5]));
}

TEST(HandOver, ARetiredTableLivesUntilTheAudioThreadHasMovedOn) {
    Fixture f;
    EXPECT_EQ(f.engine->useFileTable(waveOf(std::vector<int16_t>(300, 1000))), nullptr)
        << "a built-in table is nobody's to free";
    f.engine->publish();
    f.render(64);
    const int16_t* first = f.audio().wave.samples;
    ASSERT_EQ(first, f.engine->waveTableSamples());

    f.engine->retire(f.engine->useFileTable(waveOf(std::vector<int16_t>(500, -1000))));
    EXPECT_EQ(f.engine->retiredTables(), 1);
    // However often the parameter side publishes, the audio thread still plays the first table.
    for (int i = 0; i < 3; ++i) {
        f.engine->publish();
        EXPECT_EQ(f.engine->retiredTables(), 1) << i;
    }
    f.render(64);
    EXPECT_NE(f.audio().wave.samples, first);
    EXPECT_EQ(f.audio().wave.length, 500);
    f.engine->publish();
    EXPECT_EQ(f.engine->retiredTables(), 0);

    // A built-in shape hands back the file table it replaced.
    std::unique_ptr<PreparedWave> replaced = f.engine->useBuiltInShape(3);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->samples.size(), 500u);
    EXPECT_EQ(f.engine->fileTable(), nullptr);
    f.engine->retire(std::move(replaced));
    f.engine->publish();
    f.render(64);
    f.engine->publish();
    EXPECT_EQ(f.engine->retiredTables(), 0);
}

TEST(HandOver, TheAudioThreadAsWriterTakesItsOwnSetAtOnce) {
    Fixture f;
    f.render(100);
    f.write(kParamBpm, 0.06f);
    f.engine->reset();
    f.engine->publishAndTake();
    EXPECT_EQ(bits(f.audio().set.tempo), bits(60.0f));
    EXPECT_EQ(f.audio().cycleCounter, 0);
    f.render(10);
    EXPECT_EQ(f.audio().cycleCounter, 10) << "nothing left over for the next block";
}

}  // namespace
}  // namespace seqsynth
