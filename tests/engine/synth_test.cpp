// Synth: changes inside a block against the same changes between blocks, the real-time path's
// calls, wave hand-over, state as bytes, and rates other than 44100.
#include "engine/synth.h"

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/parameters.h"
#include "tests/support/audio_thread_counters.h"
#include "tests/engine/engine_helpers.h"

namespace seqsynth {
namespace {

using testsupport::bits;
using testsupport::CallCounts;
using testsupport::kCallKinds;
using testsupport::kCountingCalls;
using testsupport::MarkedThread;
using testsupport::rampWave;
using testsupport::TempWave;

constexpr int32_t kPreRoll = 7000;  // past the first steps, so a reset is heard
constexpr int32_t kBlock = 4096;
constexpr int32_t kAfter = 30000;   // long enough to hear tempo and step changes

// Each call moves the synth on by `frames` samples, so a second render continues where the first
// stopped. Synths that are compared must get the same calls in the same order.
std::vector<float> render(Synth& synth, int32_t frames) {
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    synth.process(nullptr, out.data(), frames);
    return out;
}

struct ChangeCase {
    const char* name;
    std::vector<TimedChange> changes;  // offsets as given; the reference applies them in order
};

// The reference: the block rendered up to each change, the change made on the control side, the
// rest rendered as the next block.
std::vector<float> renderBetweenBlocks(Synth& synth, const std::vector<TimedChange>& changes) {
    // `pos` is the first sample not rendered yet. Offsets must rise or stay equal and lie within 0
    // to kBlock, or a frame count would turn negative. Two changes at one offset simply give a
    // render of zero frames between them.
    std::vector<float> out(kBlock, 0.0f);
    int32_t pos = 0;
    for (const TimedChange& c : changes) {
        synth.process(nullptr, out.data() + pos, c.offset - pos);
        pos = c.offset;
        // Set after the samples before the offset are rendered, so sample c.offset is the first to
        // hear the change. For offset 4095 that means 4095 frames, the change, then one frame.
        synth.setParameter(c.index, c.value);
    }
    synth.process(nullptr, out.data() + pos, kBlock - pos);
    return out;
}

TEST(TimedChanges, EqualTheSameChangesMadeBetweenBlocks) {
    // The edges matter most: 0 leaves nothing to render before the change, and kBlock - 1 leaves a
    // single sample after it, so there the effect shows mostly in the kAfter samples.
    const int32_t offsets[] = {0, 1, kBlock / 2, kBlock - 1};
    for (const int32_t k : offsets) {
        // Built anew for each k because the offset is part of the data. Cases with two entries put
        // both at the same offset, which tests a split with nothing between the changes.
        const ChangeCase cases[] = {
            {"tempo", {{k, kParamBpm, 0.31f}}},
            {"operator, folded", {{k, kParamComb0 + 2, 0.47f}, {k, kParamComb0 + 1, 0.05f}}},
            {"wave shape", {{k, kParamSeqBType, 0.03f}}},
            {"shape number 10 (zeros)", {{k, kParamSeqBType, 0.097f}}},
            {"arpeggio switch", {{k, kParamArpOnOff, 0.7f}}},
            {"reset", {{k, kResetCommand, 0.0f}}},
            {"steps and length", {{k, kParamNoteA0, 0.33f}, {k, kParamSeqALen, 0.1f}}},
        };
        for (const ChangeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << k);
            Synth timed;
            Synth reference;
            Synth unchanged;
            // All three synths get the same settings and pre-roll, so they enter the block in the
            // same state and only the way the change is made can tell them apart.
            for (Synth* s : {&timed, &reference, &unchanged}) {
                // The mean of A and B on every step, so a change of B's table is heard.
                for (int32_t i = 0; i < kNumSteps; ++i) s->setParameter(kParamComb0 + i, 0.0f);
                render(*s, kPreRoll);
            }

            // One call for the whole block on this side, against two or more process calls on the
            // reference side.
            std::vector<float> got(kBlock, 0.0f);
            timed.processWithChanges(nullptr, got.data(), kBlock, c.changes);
            const std::vector<float> want = renderBetweenBlocks(reference, c.changes);
            // ASSERT stops at the first differing sample. Later samples depend on the same running
            // state and would only bury the useful index.
            for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << "sample " << i;

            // Equal output within the block does not prove equal inner state. Rendering on without
            // further changes brings out a counter or table that was left different.
            const std::vector<float> gotAfter = render(timed, kAfter);
            const std::vector<float> wantAfter = render(reference, kAfter);
            for (int32_t i = 0; i < kAfter; ++i)
                ASSERT_EQ(bits(gotAfter[i]), bits(wantAfter[i])) << "sample " << kBlock + i;
            // Stored values are compared as well, since a slot can hold the wrong number without
            // being heard in these renders.
            for (int32_t index = 0; index < kNumSlots; ++index)
                EXPECT_EQ(bits(timed.parameter(index)), bits(reference.parameter(index))) << index;

            // The change is heard at all, so the comparison above could have failed.
            std::vector<float> plain = render(unchanged, kBlock);
            // The unchanged synth renders the same 4096 + 30000 samples as the timed one, so the
            // joined buffers line up index by index.
            const std::vector<float> plainAfter = render(unchanged, kAfter);
            plain.insert(plain.end(), plainAfter.begin(), plainAfter.end());
            std::vector<float> all = got;
            all.insert(all.end(), gotAfter.begin(), gotAfter.end());
            bool differs = false;
            // The search covers the joined buffers, because a change at the last sample of the
            // block may be heard only afterwards.
            for (size_t i = 0; i < all.size() && !differs; ++i) differs = bits(all[i]) != bits(plain[i]);
            EXPECT_TRUE(differs);
        }
    }
}

TEST(TimedChanges, ManyChangesInOneBlockAndInPlaceInput) {
    // The list is in rising order, as the reference loop below needs. It holds pairs at one offset
    // (3 and 100), neighbours one sample apart (2000 and 2001), and both ends of the block (0 and
    // 4095).
    const std::vector<TimedChange> changes = {
        {0, kParamOscASrc, 0.0f},  {3, kParamBpm, 0.2f},          {3, kParamSeqBType, 0.05f},
        {100, kResetCommand, 0.0f}, {100, kParamComb0, 0.3f},     {2000, kParamSeqBType, 0.0f},
        {2001, kParamArpOnOff, 1.0f}, {4095, kParamMeasures, 0.3f},
    };
    std::vector<float> input(kBlock);
    // The input varies from sample to sample, so a segment reading it from the wrong place gives
    // other values wherever the input is heard.
    for (int32_t i = 0; i < kBlock; ++i) input[static_cast<size_t>(i)] = std::sin(0.01f * static_cast<float>(i));

    Synth timed;
    Synth reference;
    // Both synths run for the same odd-sized stretch first, so the block starts from a state
    // already in motion.
    render(timed, 1234);
    render(reference, 1234);
    // The call overwrites `got` as it goes, so the reference needs its own untouched copy in
    // `input`.
    std::vector<float> got = input;  // input and output in one buffer
    timed.processWithChanges(got.data(), got.data(), kBlock, changes);

    std::vector<float> want(kBlock, 0.0f);
    int32_t pos = 0;
    for (const TimedChange& c : changes) {
        // Input and output pointers advance together. Leaving the input at its start would feed
        // every segment the same opening samples.
        reference.process(input.data() + pos, want.data() + pos, c.offset - pos);
        pos = c.offset;
        reference.setParameter(c.index, c.value);
    }
    reference.process(input.data() + pos, want.data() + pos, kBlock - pos);
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << "sample " << i;
    const std::vector<float> gotAfter = render(timed, kAfter);
    const std::vector<float> wantAfter = render(reference, kAfter);
    for (int32_t i = 0; i < kAfter; ++i) ASSERT_EQ(bits(gotAfter[i]), bits(wantAfter[i])) << i;
}

TEST(TimedChanges, OffsetsOutsideTheBlockApplyAtItsEdges) {
    Synth timed;
    Synth reference;
    // -5 must act before sample 0, and kBlock + 50 after the last sample of this block.
    const std::vector<TimedChange> changes = {{-5, kParamBpm, 0.3f}, {kBlock + 50, kParamSeqBType, 0.02f}};
    std::vector<float> got(kBlock, 0.0f);
    timed.processWithChanges(nullptr, got.data(), kBlock, changes);
    reference.setParameter(kParamBpm, 0.3f);
    const std::vector<float> want = render(reference, kBlock);
    // Made after the block is rendered, so the block must sound without it. The later render then
    // shows that the late change is neither dropped nor carried 50 samples into the next block.
    reference.setParameter(kParamSeqBType, 0.02f);
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << i;
    const std::vector<float> gotAfter = render(timed, 5000);
    const std::vector<float> wantAfter = render(reference, 5000);
    for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(bits(gotAfter[i]), bits(wantAfter[i])) << i;
}

TEST(RealTimePath, TakeWaveDoesWhatALoadOnTheControlSideDoes) {
    const TempWave ramp(rampWave(3000, 37));
    // The length 12 is passed because a string built from the bare literal would end at the first
    // zero byte and keep just "RIFX".
    const TempWave bad(std::string("RIFX\0\0\0\0WAVE", 12));
    struct Case {
        const char* name;
        std::string path;
        WavOutcome outcome;
    };
    const Case cases[] = {{"loaded", ramp.path(), WavOutcome::kLoaded},
                          {"bad header", bad.path(), WavOutcome::kBadHeader},
                          {"missing", "/nonexistent/seqsynth.wav", WavOutcome::kCannotOpen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Synth control;
        Synth realTime;
        for (Synth* s : {&control, &realTime}) {
            s->setParameter(kParamSeqBType, 0.04f);  // not the sine, so the fallback is heard
            render(*s, kPreRoll);
        }
        EXPECT_EQ(control.loadWaveFile(c.path), c.outcome);
        // A built-in table was playing: what comes back is at most the wave that brought none.
        const std::unique_ptr<PreparedWave> back = realTime.takeWave(prepareWave(c.path));
        // A loaded wave stays with the synth, and no earlier one was there to replace. A failed
        // one has nothing to play, so the object itself comes back, alone in its chain, for the
        // caller to free.
        if (c.outcome == WavOutcome::kLoaded) {
            EXPECT_EQ(back, nullptr);
        } else {
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->path, c.path);
            EXPECT_EQ(back->next, nullptr);
        }
        // The outcome is recorded for failures too, although the wave that carried it has already
        // been handed back.
        EXPECT_EQ(realTime.lastWaveOutcome(), c.outcome);
        EXPECT_EQ(bits(realTime.rateFactor()), bits(control.rateFactor()));
        EXPECT_EQ(realTime.wavePath(), control.wavePath());
        // Equal reports are not enough: the sound must match as well, including what plays after a
        // failed load.
        const std::vector<float> got = render(realTime, kAfter);
        const std::vector<float> want = render(control, kAfter);
        for (int32_t i = 0; i < kAfter; ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << i;
    }
}

TEST(RealTimePath, ReplacedTablesComeBackForFreeingElsewhere) {
    const TempWave first(rampWave(1000, 11));
    const TempWave second(rampWave(2000, 13));
    const TempWave empty(testsupport::noDataWave());
    Synth synth;
    EXPECT_EQ(synth.takeWave(prepareWave(first.path())), nullptr);
    ASSERT_NE(synth.playingWave(), nullptr);
    EXPECT_EQ(synth.playingWave()->path, first.path());

    // A newer file hands back the older.
    std::unique_ptr<PreparedWave> back = synth.takeWave(prepareWave(second.path()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->path, first.path());
    EXPECT_EQ(back->next, nullptr);
    EXPECT_EQ(synth.playingWave()->path, second.path());

    // A built-in shape chosen inside a block lets go of the file; the next take hands it back,
    // together with a wave that brought no table.
    std::vector<float> out(256);
    const TimedChange shape[] = {{10, kParamSeqBType, 0.02f}};
    synth.processWithChanges(nullptr, out.data(), 256, shape);
    EXPECT_EQ(synth.playingWave(), nullptr);
    EXPECT_EQ(synth.wavePath(), "");
    auto unused = prepareWave(empty.path());
    ASSERT_NE(unused, nullptr);
    const WavOutcome emptyOutcome = unused->outcome;
    ASSERT_NE(emptyOutcome, WavOutcome::kLoaded) << "the empty file should bring no table";
    back = synth.takeWave(std::move(unused));
    std::vector<std::string> paths;
    for (const PreparedWave* w = back.get(); w; w = w->next.get()) paths.push_back(w->path);
    EXPECT_EQ(paths, (std::vector<std::string>{empty.path(), second.path()}));
    EXPECT_EQ(synth.takeWave(nullptr), nullptr) << "everything was handed back";
}

// Everything the real-time path does, on a marked thread: no allocation, free, lock or system
// call. The waves are prepared, and what comes back is freed, outside the marked scopes.
TEST(RealTimePath, NeitherAllocatesNorLocksNorCallsTheSystem) {
    if (!kCountingCalls) GTEST_SKIP() << "the sanitizers intercept these calls themselves";
    const TempWave ramp(rampWave(5000, 29));
    const TempWave bad(std::string("\1\2\3", 3));
    Synth synth;
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    const std::vector<TimedChange> changes = {
        {0, kParamSeqBType, 0.0f},      {5, kParamBpm, 0.3f},       {9, kParamComb0 + 4, 0.9f},
        {9, kParamSeqBType, 0.097f},    {300, kResetCommand, 0.0f}, {301, kParamArpOnOff, 1.0f},
        {1000, kParamMeasures, 0.5f},   {2000, kParamSeqBType, 0.08f}, {4000, kParamSeqAClks, 0.01f},
        {4095, 62, 0.5f},
    };
    const CallCounts before = CallCounts::now();
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<PreparedWave> wave = prepareWave(round % 3 == 2 ? bad.path() : ramp.path());
        std::unique_ptr<PreparedWave> back;
        {
            MarkedThread marked;
            synth.processWithChanges(in.data(), out.data(), kBlock, changes);
            back = synth.takeWave(std::move(wave));
            synth.processWithChanges(nullptr, out.data(), 17, std::span<const TimedChange>());
            synth.process(in.data(), out.data(), kBlock);
        }
    }
    // A first block that shrinks step A's table again and again at its first sample: the
    // layers pile up past what a copy holds and fold before anything was handed over.
    Synth fresh;
    std::vector<TimedChange> shrinking;
    for (int32_t clocks = 1; clocks <= 20; ++clocks)
        shrinking.push_back({0, kParamSeqAClks, static_cast<float>(clocks - 1) / 100.0f + 0.005f});
    {
        MarkedThread marked;
        fresh.processWithChanges(in.data(), out.data(), kBlock, shrinking);
    }
    const CallCounts calls = CallCounts::now() - before;
    for (int k = 0; k < kCallKinds; ++k) EXPECT_EQ(calls.n[k], 0) << calls.describe();

    // The counters see this thread's calls at all.
    const CallCounts control = CallCounts::now();
    {
        MarkedThread marked;
        synth.setParameter(kParamBpm, 0.2f);
    }
    EXPECT_GT((CallCounts::now() - control).n[testsupport::kLock], 0);
}

// The default timing: A steps at counters 11025, 22050 ..., B every 5512.5 samples, C as A; the
// position counts what was rendered, a block of 0 samples included.
TEST(PlayPosition, FollowsTheStepsTheAudioThreadTook) {
    Synth synth;
    struct Case {
        int32_t frames;  // rendered before the check
        int32_t a, b, c;  // b: steps taken, the index wraps at B's length
        uint64_t samples;
    };
    const Case cases[] = {{0, 0, 0, 0, 0}, {5512, 0, 0, 0, 5512}, {1, 0, 1, 0, 5513},
                          {11024 - 5513, 0, 1, 0, 11024}, {1, 1, 2, 1, 11025}, {88199 - 11025, 7, 15, 7, 88199},
                          {1, 0, 0, 0, 88200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        render(synth, c.frames);
        const PlayPosition p = synth.playPosition();
        EXPECT_EQ(p.step[kSeqA], c.a);
        EXPECT_EQ(p.step[kSeqB], c.b % synth.engine().settings().length[kSeqB]);
        EXPECT_EQ(p.step[kSeqC], c.c);
        EXPECT_EQ(p.samples, c.samples);
        EXPECT_EQ(p.step[kSeqA], synth.engine().audioState().stepIndex[kSeqA]);
    }
}

SynthState editedState() {
    Synth synth;
    synth.setProgram(5);
    synth.setParameter(kParamBpm, 0.21f);
    synth.setParameter(kParamComb0 + 3, 0.77f);
    synth.setParameter(kParamSeqBType, 0.06f);
    synth.setProgramName("A name longer than twenty-three");
    synth.setProgram(2);
    synth.setParameter(kParamArpOnOff, 1.0f);
    synth.setParameter(kParamNoteB0 + 4, -0.0f);
    synth.setParameter(kParamClock, 2.0f);
    synth.setParameter(kParamRoot, 55.0f);
    return synth.captureState(true);
}

void expectSameState(const SynthState& a, const SynthState& b) {
    for (int32_t i = 0; i < kNumSlots; ++i)
        EXPECT_EQ(bits(a.values[static_cast<size_t>(i)]), bits(b.values[static_cast<size_t>(i)])) << i;
    for (size_t i = 0; i < a.play.size(); ++i) EXPECT_EQ(bits(a.play[i]), bits(b.play[i])) << "play " << i;
    EXPECT_EQ(a.wavePath, b.wavePath);
    EXPECT_EQ(a.program, b.program);
    ASSERT_EQ(a.bank.size(), b.bank.size());
    for (size_t p = 0; p < a.bank.size(); ++p) {
        EXPECT_EQ(a.bank[p].name, b.bank[p].name) << p;
        for (int32_t i = 0; i < kNumSlots; ++i)
            EXPECT_EQ(bits(a.bank[p].values[static_cast<size_t>(i)]),
                      bits(b.bank[p].values[static_cast<size_t>(i)]))
                << p << ":" << i;
    }
}

TEST(State, BytesRoundTripBitForBit) {
    SynthState state = editedState();
    ASSERT_EQ(state.bank.size(), static_cast<size_t>(kNumPrograms));
    EXPECT_EQ(state.bank[5].name, "A name longer than twen");
    EXPECT_EQ(state.bank[0].name, "Init");
    EXPECT_EQ(state.program, 2);
    EXPECT_EQ(state.play, (std::array<float, kNumPlaySettings>{2.0f, 0.0f, 55.0f}));
    // Finite values no host would send still come back as they were.
    state.values[3] = std::bit_cast<float>(0x00000001u);
    state.values[4] = -0.0f;
    state.values[5] = -3.0e38f;
    state.wavePath = "/some/where/ä.wav";
    const std::optional<SynthState> parsed = parseState(serializeState(state));
    ASSERT_TRUE(parsed.has_value());
    expectSameState(*parsed, state);

    SynthState withoutBank = state;
    withoutBank.bank.clear();
    const std::optional<SynthState> small = parseState(serializeState(withoutBank));
    ASSERT_TRUE(small.has_value());
    expectSameState(*small, withoutBank);
}

TEST(State, ForeignEmptyTruncatedNewerAndNonFiniteBytesAreRefused) {
    const std::vector<uint8_t> good = serializeState(editedState());
    ASSERT_TRUE(parseState(good).has_value());
    // Every proper prefix, the empty one included.
    for (size_t n = 0; n < good.size(); ++n) {
        ASSERT_FALSE(parseState(std::span<const uint8_t>(good.data(), n)).has_value()) << n;
    }
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    constexpr size_t kValuesAt = 4 + 4 + 4;
    constexpr size_t kPlayAt = kValuesAt + 4 * kNumSlots + 4;
    constexpr size_t kPathAt = kPlayAt + 4 * kNumPlaySettings + 4;
    const size_t bankAt = kPathAt + 4 + editedState().wavePath.size();
    const size_t bankValuesAt = bankAt + 4 + 4 + 4;  // the first program's name is "Init"
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    const Case cases[] = {
        {"foreign magic", patched(0, 0x12345678u)},
        {"newer version", patched(4, 3)},
        {"version 0", patched(4, 0)},
        {"fewer values", patched(8, kNumSlots - 1)},
        {"fewer play settings", patched(kPlayAt - 4, kNumPlaySettings - 1)},
        {"path longer than the bytes", patched(kPathAt, 0xffffffffu)},
        {"a bank of three", patched(bankAt, 3)},
        {"a name of 24 characters", patched(bankAt + 4, 24)},
        {"a trailing byte", trailing},
        // Non-finite values anywhere: no setting holds one, and a host would read it back.
        {"a NaN value", patched(kValuesAt + 4 * 7, 0x7fc00000u)},
        {"an infinite value", patched(kValuesAt + 4 * kParamBpm, 0x7f800000u)},
        {"a negative infinite play setting", patched(kPlayAt + 4 * 2, 0xff800000u)},
        {"a NaN in the bank", patched(bankValuesAt + 4 * 30, 0xffc00001u)},
    };
    for (const Case& c : cases) EXPECT_FALSE(parseState(c.bytes).has_value()) << c.name;
    EXPECT_EQ(good, patched(kPlayAt + 4 * 2, bits(55.0f))) << "the offsets above point where they say";
}

// Bytes from the serializer before the play settings: values 48 at 0.137, 2 at 0.42, 58 at 1 on
// the default program, no bank, and a path.
TEST(State, FirstVersionBytesLoadWithThePlaySettingsAtTheirDefaults) {
    const char kVersion1[] =
        "53515374010000003e000000cdcc4c3d9a99193e3d0ad73e3333b33e6666e63ecdcc0c3f6666263f0000403f9a99593f"
        "3333733f8fc2f53c0ad7a33db81e053eec51383e1f856b3e295c8f3ec3f5a83e5c8fc23ef628dc3e8fc2f53e0ad7a33d"
        "0ad7a33d0ad7a33d0ad7a33d0ad7a33d0ad7a33d0ad7a33d0ad7a33d0ad7a33d0ad7a33d3333333f3333333f3333333f"
        "8fc2f53d8fc2753d8fc2f53d0000003f0000003fcdcccc3dcdcccc3d0000003f0000003fcdcc4c3e0000003f0000003f"
        "0000003f0000003f00000000ba490c3ecdcccc3dcdcc4c3e9a99993ecdcccc3e0000003f9a99193f8fc2f53c9a99993e"
        "cdcccc3d0000803f0000803f000000000000000000000000110000002f7372762f77617665732f76312e776176000000"
        "00";
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < sizeof(kVersion1); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(kVersion1 + i, 2), nullptr, 16)));
    const std::optional<SynthState> state = parseState(bytes);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(bits(state->values[kParamBpm]), bits(0.137f));
    EXPECT_EQ(bits(state->values[kParamNoteA0 + 2]), bits(0.42f));
    EXPECT_EQ(bits(state->values[kParamArpOnOff]), bits(1.0f));
    EXPECT_EQ(state->play, (std::array<float, kNumPlaySettings>{0.0f, 0.0f, 60.0f}));
    EXPECT_EQ(state->wavePath, "/srv/waves/v1.wav");
    EXPECT_TRUE(state->bank.empty());
    // Saved again, it is the current version with the same settings.
    const std::optional<SynthState> again = parseState(serializeState(*state));
    ASSERT_TRUE(again.has_value());
    expectSameState(*again, *state);
    EXPECT_EQ(serializeState(*state)[4], 2);
}

TEST(State, RestoreBringsBackTheSoundTheProgramAndTheBank) {
    Synth original;
    original.setProgram(3);
    original.setParameter(kParamBpm, 0.17f);
    original.setParameter(kParamSeqBType, 0.07f);
    original.setParameter(kParamComb0 + 1, 0.55f);
    original.setParameter(kParamArpOnOff, 1.0f);
    original.setProgramName("Bright");
    const std::optional<SynthState> state = parseState(serializeState(original.captureState(true)));
    ASSERT_TRUE(state.has_value());

    Synth restored;
    // Starts from another program and tempo, so a restore that skipped either would be noticed.
    restored.setProgram(9);
    restored.setParameter(kParamBpm, 0.4f);
    restored.restoreState(*state);
    EXPECT_EQ(restored.currentProgram(), 3);
    EXPECT_EQ(restored.programName(), "Bright");
    expectSameState(restored.captureState(true), original.captureState(true));
    // Both synths are reset before rendering, so they start the pattern at the same point and any
    // difference comes from the restored settings.
    original.reDeriveAndReset();
    restored.reDeriveAndReset();
    const std::vector<float> got = render(restored, kAfter);
    const std::vector<float> want = render(original, kAfter);
    for (int32_t i = 0; i < kAfter; ++i) ASSERT_EQ(bits(got[i]), bits(want[i])) << i;

    // The bank came along: another program sounds as the original's does.
    original.setProgram(0);
    restored.setProgram(0);
    // The bank stores plain "Init" for program 0, but programName gives "Init 1". A name that was
    // set, such as "Bright", comes back as it is.
    EXPECT_EQ(restored.programName(), "Init 1");
    expectSameState(restored.captureState(false), original.captureState(false));
}

// Samples at which the cycle counter restarted, over `frames` samples rendered in small blocks.
std::vector<int64_t> cycleStarts(Synth& synth, int32_t frames) {
    std::vector<int64_t> starts;
    std::vector<float> out(64);
    int64_t previous = synth.engine().audioState().cycleCounter;
    for (int32_t n = 0; n < frames; ++n) {
        // One frame per call, because the counter can be read only between calls. Larger blocks
        // would blur the position of a restart.
        synth.process(nullptr, out.data(), 1);
        const int64_t counter = synth.engine().audioState().cycleCounter;
        // The counter rises within a cycle, so a drop marks a restart. `n` is the sample whose
        // processing caused it.
        if (counter < previous) starts.push_back(n);
        previous = counter;
    }
    return starts;
}

// Rising zero crossings of a steady tone over `frames` samples, after a settling time.
int32_t risingCrossings(Synth& synth, int32_t settle, int32_t frames) {
    // The settling samples are thrown away. A crossing exactly between the two renders is missed,
    // which costs at most one count.
    render(synth, settle);
    const std::vector<float> out = render(synth, frames);
    int32_t n = 0;
    // Strictly below zero, then zero or above: a run such as -1, 0, 0, 1 counts once.
    for (size_t i = 1; i < out.size(); ++i) n += out[i - 1] < 0.0f && out[i] >= 0.0f;
    return n;
}

TEST(SampleRate, At48000ThePatternTakesItsTimeAndPitchesStay) {
    // 120 BPM, one measure: two seconds. The first cycle runs from the reset's count 0, the later
    // ones from the restart's count 1, at either rate.
    struct Case { double rate; float cycle; double pitchScale; };
    // Two seconds are 2 * 44100 = 88200 or 2 * 48000 = 96000 samples. The pitch scale is 0.91875
    // at 48000, since each sample then covers less time.
    const Case kCases[] = {{44100.0, 88200.0f, 1.0}, {48000.0, 96000.0f, 44100.0 / 48000.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rate);
        Synth synth(c.rate);
        EXPECT_EQ(synth.sampleRate(), c.rate);
        EXPECT_EQ(bits(synth.engine().settings().cycleLengthSamples), bits(c.cycle));
        EXPECT_EQ(synth.engine().settings().pitchScale, c.pitchScale);
        const int32_t length = static_cast<int32_t>(c.cycle);
        // At 44100 this covers 176410 samples. Restarts fall at 88199 and 176398, and the next
        // would come at 264597, so exactly two are seen.
        const std::vector<int64_t> starts = cycleStarts(synth, 2 * length + 10);
        // Must be ASSERT, as the lines below index both entries.
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_EQ(starts[0] + 1, length);
        // One less than the length, because a later cycle begins at count 1 and has one step fewer
        // to go.
        EXPECT_EQ(starts[1] - starts[0], length - 1);
    }

    // One held note: every step of A the same, no glide, no arpeggio; the default operator plays
    // A alone. Two seconds at each rate hold the same number of cycles.
    Synth at44;
    Synth at48(48000.0);
    for (Synth* s : {&at44, &at48}) {
        for (int32_t i = 0; i < kNumSteps; ++i) s->setParameter(kParamNoteA0 + i, 0.2f);
        s->setParameter(kParamArpOnOff, 0.0f);
        s->setParameter(kParamSeqAPm, 0.0f);
        // Starts both synths from the reset with the new values in force, so nothing of the
        // default pattern is left in the tone.
        s->reDeriveAndReset();
    }
    // Both settling times are 0.1 s and both windows 2 s, so the counts cover the same stretch of
    // time.
    const int32_t crossings44 = risingCrossings(at44, 4410, 2 * 44100);
    const int32_t crossings48 = risingCrossings(at48, 4800, 2 * 48000);
    // Guards against silence, where both counts would be 0 and agree. With 1500 crossings the
    // slack below is 3, while an unscaled pitch would be off by about 132.
    EXPECT_GT(crossings44, 1000);
    // Unscaled, 48000 would count 8.8 % more; the slack covers where counting starts.
    EXPECT_LE(std::abs(crossings44 - crossings48), 2 + crossings44 / 1000)
        << crossings44 << " vs " << crossings48;
    // The increment itself does not depend on the rate; the correction is held apart in
    // pitchScale.
    EXPECT_EQ(bits(at48.engine().audioState().incrementA), bits(at44.engine().audioState().incrementA));

    // Back to 44100 between blocks: the fixed-rate engine again.
    at48.setSampleRate(44100.0);
    EXPECT_EQ(at48.engine().settings().pitchScale, 1.0);
    EXPECT_EQ(bits(at48.engine().settings().cycleLengthSamples), bits(88200.0f));
    at48.setSampleRate(-1.0);
    // NaN needs its own check because comparisons such as `rate <= 0` are false for it.
    at48.setSampleRate(NAN);
    EXPECT_EQ(at48.sampleRate(), 44100.0) << "nonsense rates are ignored";
}

}  // namespace
}  // namespace seqsynth
