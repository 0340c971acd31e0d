// The hand-over from the parameter side to the audio thread: newest set, events once each and in
// order, and retired tables kept while the audio thread can still reach them.
#include "engine/engine.h"

#include <algorithm>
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
    float audioEntry(int32_t x, int32_t i) const {
        return stepEntry(audio().steps, engine->audioOlderStepTimes(), x, i);
    }
    float masterEntry(int32_t x, int32_t i) const {
        return stepEntry(engine->stepTimes(), &engine->olderStepTimes(), x, i);
    }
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
    const float before = f.audioEntry(kSeqA, 0);
    f.write(kParamBpm, 0.24f);  // twice the tempo: every entry halves, once rebuilt
    f.engine->publish();
    f.render(0);
    EXPECT_EQ(bits(f.audioEntry(kSeqA, 0)), bits(before)) << "changed without a rebuild";
    f.engine->rebuildStepTimes();
    f.engine->publish();
    f.render(0);
    EXPECT_EQ(bits(f.audioEntry(kSeqA, 0) * 2.0f), bits(before));
    EXPECT_EQ(bits(f.audioEntry(kSeqB, 5)), bits(f.masterEntry(kSeqB, 5)));
}

// Every entry of a set of tables, from the copy the audio thread renders or from the master.
std::vector<uint32_t> entriesOf(const StepTimes& steps, const StepTable* older) {
    std::vector<uint32_t> all;
    for (int32_t x = 0; x < kNumSequencers; ++x)
        for (int32_t i = 0; i < steps.written[x]; ++i)
            all.push_back(bits(stepEntry(steps, older, x, i)));
    return all;
}

// Runs of rebuilds with fewer entries each pile up layers beyond what a copy holds, so the oldest
// fold into the older entries the copies share. While the audio thread holds on to an old set,
// no entry it reads may change under it (such a fold goes into a copy, kept until unreachable);
// once it takes the newest, it has the master's entries. The audio thread as writer folds in
// place.
TEST(HandOver, FoldedStepTablesNeverChangeWhatTheAudioThreadReads) {
    Fixture f;
    auto audioEntries = [&] { return entriesOf(f.audio().steps, f.engine->audioOlderStepTimes()); };
    auto masterEntries = [&] { return entriesOf(f.engine->stepTimes(), &f.engine->olderStepTimes()); };
    // Sequencer A in steps of `clocks` clocks over `measures` measures: 96 × measures / clocks
    // entries, at most 960.
    auto rebuildA = [&](int32_t measures, int32_t clocks) {
        f.write(kParamMeasures, static_cast<float>(measures - 1) / 10.0f + 0.005f);
        f.write(kParamSeqAClks, static_cast<float>(clocks - 1) / 100.0f + 0.005f);
        f.engine->rebuildStepTimes();
    };

    // The audio thread keeps up: 960 entries, then shrinking tables of one measure fold the first
    // two layers in place. Its copy then reads entries 32 to 959 from the older table.
    rebuildA(11, 1);
    for (int32_t clocks = 2; clocks <= 10; ++clocks) {
        rebuildA(1, clocks);
        f.engine->publish();
        f.render(16);
        ASSERT_EQ(audioEntries(), masterEntries()) << clocks;
    }
    EXPECT_EQ(f.engine->retiredStepTables(), 0);
    ASSERT_EQ(f.audio().steps.written[kSeqA], 960);

    // The audio thread renders nothing while 96 entries and then shrinking tables are published:
    // folding the 96 in place would change entries 32 to 95 of what it reads.
    const std::vector<uint32_t> held = audioEntries();
    rebuildA(1, 1);
    f.engine->publish();
    for (int32_t clocks = 2; clocks <= 12; ++clocks) {
        rebuildA(1, clocks);
        f.engine->publish();
        ASSERT_EQ(audioEntries(), held) << "changed under the audio thread at " << clocks;
    }
    EXPECT_GT(f.engine->retiredStepTables(), 0);
    f.render(0);
    EXPECT_EQ(audioEntries(), masterEntries());
    f.engine->publish();
    EXPECT_EQ(f.engine->retiredStepTables(), 0) << "kept after the audio thread moved on";

    // The audio thread as the writer.
    rebuildA(11, 1);
    for (int32_t clocks = 2; clocks <= 20; ++clocks) {
        rebuildA(1 + clocks % 2, clocks);
        f.engine->publishAndTake();
        ASSERT_EQ(audioEntries(), masterEntries()) << clocks;
        EXPECT_EQ(f.engine->retiredStepTables(), 0) << clocks;
    }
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
