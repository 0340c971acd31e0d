// SeqSynth at class level: what the binary record cannot show.
#include "plugin/vst2/seq_synth.h"

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/parameters.h"
#include "tests/support/wave_bytes.h"
#define SEQSYNTH_TEST_FAILING_NEW  // this program's operator new fails where a test says
#include "tests/support/test_helpers.h"

namespace {

// Plays the host: it reports version 2400 and answers 0 to every other request.
intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

using testsupport::bits;
using testsupport::Allocation;
using testsupport::FailingAllocations;

// setProgram reaches this override through the virtual call, so the list shows its writes in
// order. Writes made while the base class is being constructed are not recorded, because virtual
// calls there still go to SeqSynth itself.
class RecordingSynth : public SeqSynth {
public:
    RecordingSynth() : SeqSynth(hostCallback) {}
    void setParameter(int32_t index, float value) override {
        written.push_back(index);
        SeqSynth::setParameter(index, value);
    }
    std::vector<int32_t> written;
};

TEST(SeqSynthPrograms, ReplayWritesInTheFixedOrder) {
    RecordingSynth synth;
    synth.setProgram(1);
    // Each index from 0 to 61 appears once. 61 comes early, between 31 and 32; the three groups of
    // ten are interleaved as 0, 10, 20, then 1, 11, 21; and 49 to 54 come last.
    const std::vector<int32_t> expected = {
        30, 31, 61, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 45, 46, 42, 43, 44, 48, 47, 56,
        60, 57, 55, 58, 59, 0,  10, 20, 1,  11, 21, 2,  12, 22, 3,  13, 23, 4,  14, 24, 5,
        15, 25, 6,  16, 26, 7,  17, 27, 8,  18, 28, 9,  19, 29, 49, 50, 51, 52, 53, 54};
    EXPECT_EQ(synth.written, expected);
}

TEST(SeqSynthPrograms, WritesLandInTheCurrentRecordsSlot) {
    SeqSynth synth(hostCallback);
    synth.setProgram(2);
    synth.setParameter(33, 0.31f);
    synth.setParameter(61, 0.44f);
    synth.setParameter(49, 0.9f);
    synth.setParameter(42, 0.66f);
    const auto& record = synth.programBank()[2];
    // The slot is not the parameter index: 33 goes to slot 34, 61 to 33, 49 to 56 and 42 to 45.
    // Changing this mapping would change what existing records mean.
    EXPECT_EQ(bits(record.values[34]), bits(0.31f));
    EXPECT_EQ(bits(record.values[33]), bits(0.44f));
    EXPECT_EQ(bits(record.values[56]), bits(0.9f));
    EXPECT_EQ(bits(record.values[45]), bits(0.66f));
    EXPECT_EQ(bits(synth.programBank()[0].values[34]), bits(0.12f)) << "other programs untouched";
}

TEST(SeqSynthConstruction, FirstTablePlaysAtRateOneUntilRebuilt) {
    SeqSynth synth(hostCallback);
    EXPECT_TRUE(synth.ready());
    EXPECT_EQ(synth.getProgram(), 0);
    EXPECT_EQ(synth.rateFactor(), 1.0f);
    EXPECT_EQ(synth.engine().waveTableLength(), 256);
    // Selecting the program that is already current still replays its values, including index 61,
    // and that write rebuilds the table.
    synth.setProgram(0);
    EXPECT_EQ(synth.rateFactor(), 5.0f) << "program 0 rebuilds shape 0 with its own rate";
    synth.setParameter(61, 0.03f);
    EXPECT_EQ(synth.rateFactor(), 2.0f);
    synth.setParameter(61, 0.1f);
    EXPECT_EQ(synth.rateFactor(), 2.0f) << "0.1 builds nothing";
}

TEST(SeqSynthConstruction, StartsResetAndProgramChangesDoNotReset) {
    SeqSynth synth(hostCallback);
    std::vector<float> out(30000, 0.0f);
    float* outs[] = {out.data()};
    // A block of zero frames makes no sample, so the counters can be read at their starting point.
    synth.processReplacing(nullptr, outs, 0);
    // This is a reference into the engine, so the later checks see the state after each render
    // without fetching it again.
    const auto& st = synth.engine().audioState();
    EXPECT_EQ(st.cycleCounter, 0);
    EXPECT_EQ(st.stepIndex[0], 0);
    EXPECT_EQ(st.stepIndex[1], 0);
    EXPECT_EQ(st.stepIndex[2], 0);
    synth.processReplacing(nullptr, outs, 30000);
    const int32_t stepA = st.stepIndex[0];
    const int32_t stepB = st.stepIndex[1];
    // In 30000 samples a step every 11025 fits twice, and one every 5512.5 fits five times.
    EXPECT_EQ(stepA, 2);  // steps at 11025 and 22050
    EXPECT_EQ(stepB, 5);  // every 5512.5 samples
    synth.setProgram(7);
    synth.processReplacing(nullptr, outs, 1);
    EXPECT_EQ(st.stepIndex[0], stepA);
    EXPECT_EQ(st.stepIndex[1], stepB);
    // 30000 samples plus the one rendered after the program change; a reset would have left 1
    // here.
    EXPECT_EQ(st.cycleCounter, 30001);
    synth.setParameter(650, 0.0f);
    synth.processReplacing(nullptr, outs, 1);
    EXPECT_EQ(st.cycleCounter, 1);
    EXPECT_EQ(st.stepIndex[0], 0);
}

TEST(SeqSynthConstruction, WithoutABankNothingCrashes) {
    // The bank is the only array of programs the plug-in allocates; failing exactly that request
    // shows how the plug-in lives without a bank.
    std::optional<FailingAllocations> failing(std::in_place, [](std::size_t size, Allocation form) {
        return form == Allocation::kNothrowArray && size == sizeof(seqsynth::SeqSynthProgram) * seqsynth::kNumPrograms;
    });
    SeqSynth synth(hostCallback);
    failing.reset();
    EXPECT_EQ(synth.programBank(), nullptr);
    synth.setParameter(3, 0.5f);
    EXPECT_EQ(synth.getParameter(3), 0.5f) << "the live copy still takes writes";
    synth.setProgram(4);
    EXPECT_EQ(synth.getProgram(), 4);
    char name[32] = "unchanged";
    synth.getProgramName(name);
    EXPECT_STREQ(name, "");
    char newName[] = "x";
    synth.setProgramName(newName);
    std::vector<float> out(1024);
    float* outs[] = {out.data()};
    synth.processReplacing(nullptr, outs, 1024);
}

// Host requests that need memory answer "failed" when there is none, and nothing is thrown at
// the host.
TEST(SeqSynthBoundary, NoMemoryMeansAFailedAnswerNotAnException) {
    char path[] = "/tmp/seqsynth-boundary-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(testsupport::writeWave(path, {std::vector<int16_t>(400, 1234)}));
    SeqSynth synth(hostCallback);
    char longName[] = "twenty-three characters";
    synth.setProgramName(longName);
    synth.setParameter(61, 0.03f);
    const int16_t* table = synth.engine().waveTableSamples();

    intptr_t answer = -1;
    char name[32] = "unchanged";
    {
        FailingAllocations failing([](std::size_t, Allocation) { return true; });
        EXPECT_NO_THROW(answer = synth.vendorSpecific(vst2::kSeqSynthLoadWaveIndex, 0, path, 0.0f));
        EXPECT_NO_THROW(synth.getProgramName(name));
        EXPECT_NO_THROW(synth.setParameter(61, 0.08f));
    }
    std::remove(path);

    EXPECT_EQ(answer, 0);
    EXPECT_EQ(synth.lastWaveOutcome(), seqsynth::WavOutcome::kOutOfMemory);
    EXPECT_NE(synth.engine().waveTableSamples(), table) << "a built-in shape needs no memory";
    EXPECT_EQ(synth.rateFactor(), 2.0f) << "shape 8";
    EXPECT_STREQ(name, "") << "no name rather than a thrown exception";
}

}  // namespace
