// The real-time half: states and files handed to the audio thread against the same steps on the
// control side, what comes back to be freed, the host's view of the values, buffers a host does
// not give, and a fake wrapper driving it from two threads.
#include "engine/realtime_synth.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/parameters.h"
#include "engine/render_math.h"
#include "tests/engine/engine_helpers.h"
#include "tests/support/audio_thread_counters.h"

namespace seqsynth {
namespace {

using testsupport::bits;
using testsupport::firstDifference;
using testsupport::CallCounts;
using testsupport::kCallKinds;
using testsupport::kCountingCalls;
using testsupport::MarkedThread;
using testsupport::rampWave;
using testsupport::TempWave;

constexpr int32_t kBlock = 512;

// The default program's values with a few that are heard: tempo, a note, the operators' lengths.
SynthState stateWith(float bpm, float note = 0.3f, const std::string& wave = {}) {
    SynthState state = Synth().captureState(false);
    state.values[kParamBpm] = bpm;
    state.values[kParamNoteA0] = note;
    state.values[kParamSeqCLen] = 0.5f;
    state.play = {1.0f, 1.0f, note * 100.0f};
    state.wavePath = wave;
    return state;
}

std::vector<float> block(RealtimeSynth& rt, std::span<const TimedChange> changes = {}, int32_t frames = kBlock) {
    std::vector<float> out(static_cast<size_t>(frames));
    rt.process(nullptr, out.data(), frames, BlockEvents{changes});
    return out;
}

std::vector<float> block(Synth& synth, int32_t frames = kBlock) {
    std::vector<float> out(static_cast<size_t>(frames));
    synth.process(nullptr, out.data(), frames);
    return out;
}

const EngineState& audio(const RealtimeSynth& rt) {
    return rt.synth().engine().audioState();
}

TEST(RealtimeSynth, AQueuedStateIsReadBackAtOnceAndHeardFromTheNextBlockAsOnTheControlSide) {
    const TempWave file(rampWave(3000, 41));
    const SynthState state = stateWith(0.2f, 0.7f, file.path());
    RealtimeSynth rt;
    rt.activate(44100.0);
    Synth reference;
    EXPECT_EQ(firstDifference(block(rt), block(reference)), -1);

    ASSERT_TRUE(rt.loadState(serializeState(state)));
    EXPECT_TRUE(rt.statePending());
    EXPECT_EQ(bits(rt.value(kParamBpm)), bits(0.2f)) << "the host reads the state back at once";
    EXPECT_EQ(bits(rt.value(kParamRoot)), bits(70.0f));
    EXPECT_EQ(bits(rt.synth().parameter(kParamRoot)), bits(60.0f)) << "not applied before the next block";
    EXPECT_EQ(rt.statePath(), file.path());
    EXPECT_EQ(bits(audio(rt).set.tempo), bits(120.0f)) << "nothing is heard before the next block";

    reference.restoreState(state);
    reference.loadWaveFile(file.path());
    EXPECT_EQ(firstDifference(block(rt), block(reference)), -1);
    EXPECT_FALSE(rt.statePending());
    ASSERT_NE(rt.synth().playingWave(), nullptr);
    EXPECT_EQ(rt.synth().playingWave()->path, file.path());
    EXPECT_EQ(firstDifference(block(rt), block(reference)), -1);
    EXPECT_EQ(bits(rt.synth().parameter(kParamKeys)), bits(1.0f));
}

TEST(RealtimeSynth, ASupersededStateIsNeverAppliedOnItsOwn) {
    const TempWave file(rampWave(2000, 13));
    // The first state's wave setting builds shape 3 when applied; the second's plays a file and
    // builds nothing, so the table tells whether the first was applied.
    SynthState first = stateWith(0.2f);
    first.values[kParamSeqBType] = 0.03f;
    SynthState second = stateWith(0.15f);
    second.values[kParamSeqBType] = 0.5f;
    {
        RealtimeSynth rt;
        rt.activate(44100.0);
        block(rt);
        ASSERT_TRUE(rt.loadState(first));
        ASSERT_TRUE(rt.loadState(second));
        block(rt);
        EXPECT_EQ(audio(rt).wave.samples, builtInTable(0)) << "the superseded state was applied";
        EXPECT_EQ(bits(audio(rt).set.tempo), bits(150.0f));
    }
    // What the newer state does not name, the older one's file, still holds, as if both had been
    // applied in turn; and the path saved is the file that plays.
    RealtimeSynth rt;
    rt.activate(44100.0);
    ASSERT_TRUE(rt.loadState(stateWith(0.2f, 0.3f, file.path())));
    ASSERT_TRUE(rt.loadState(second));
    block(rt);
    ASSERT_NE(rt.synth().playingWave(), nullptr);
    EXPECT_EQ(rt.synth().playingWave()->path, file.path());
    EXPECT_EQ(rt.statePath(), file.path());
    EXPECT_EQ(bits(audio(rt).set.tempo), bits(150.0f));
}

// The path a state saves after each outcome, for a user's file and a state's, active and not.
TEST(RealtimeSynth, ThePathSavedFollowsEachLoadsOutcome) {
    const TempWave good(rampWave(1500, 7));
    const TempWave other(rampWave(900, 5));
    const TempWave empty(testsupport::noDataWave());
    const TempWave bad(std::string("RIFX\0\0\0\0WAVE", 12));
    const std::string missing = "/nonexistent/seqsynth/none.wav";
    struct Case {
        const char* name;
        std::string path;
        bool fromState;
        WavOutcome outcome;
        std::string saved;       // after loading `good` first
        bool goodStillPlays;
    };
    const Case cases[] = {
        {"a user's file", other.path(), false, WavOutcome::kLoaded, other.path(), false},
        {"a user's file without samples", empty.path(), false, WavOutcome::kNoData, good.path(), true},
        {"a user's bad file", bad.path(), false, WavOutcome::kBadHeader, "", false},
        {"a user's missing file", missing, false, WavOutcome::kCannotOpen, "", false},
        {"a state's missing file", missing, true, WavOutcome::kCannotOpen, missing, false},
        {"a state's bad file", bad.path(), true, WavOutcome::kBadHeader, bad.path(), false},
    };
    for (const bool active : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (active ? ", active" : ", inactive"));
            RealtimeSynth rt;
            if (active) rt.activate(44100.0);
            ASSERT_EQ(rt.loadWaveFile(good.path()), WavOutcome::kLoaded);
            StateWave file;
            const WavOutcome outcome = c.fromState ? rt.loadStateWave(c.path, &file) : rt.loadWaveFile(c.path, &file);
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_EQ(file.outcome, outcome);
            EXPECT_EQ(file.reason.empty(), outcome == WavOutcome::kLoaded) << file.reason;
            EXPECT_EQ(rt.statePath(), c.saved);
            if (active) block(rt);
            const PreparedWave* playing = rt.synth().playingWave();
            const std::string plays = playing ? playing->path : "";
            EXPECT_EQ(plays, c.goodStillPlays ? good.path() : (outcome == WavOutcome::kLoaded ? c.path : ""));
            if (active && !playing) {
                EXPECT_EQ(audio(rt).wave.samples, builtInTable(0)) << "the sine plays";
            }
        }
    }
}

// A file queued with a state's port values (LV2): the block's first changes land before the
// file, so the file's reset sees them, as the control side does in that order.
TEST(RealtimeSynth, AQueuedFilesResetSeesTheBlocksFirstChanges) {
    const TempWave file(rampWave(2500, 3));
    RealtimeSynth rt;
    rt.activate(44100.0);
    Synth reference;
    block(rt);
    block(reference);
    ASSERT_EQ(rt.loadStateWave(file.path()), WavOutcome::kLoaded);
    const TimedChange changes[] = {{0, kParamNoteA0, 0.8f}, {0, kParamSeqAPW, 0.3f}, {200, kParamBpm, 0.14f}};
    const std::vector<float> out = block(rt, changes);

    reference.setParameter(kParamNoteA0, 0.8f);
    reference.setParameter(kParamSeqAPW, 0.3f);
    reference.loadWaveFile(file.path());
    std::vector<float> expected = block(reference, 200);
    reference.setParameter(kParamBpm, 0.14f);
    const std::vector<float> rest = block(reference, kBlock - 200);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(firstDifference(out, expected), -1);
    EXPECT_EQ(bits(rt.value(kParamNoteA0)), bits(0.8f));
}

TEST(RealtimeSynth, RefusedBytesAndEditsWhileActiveChangeNothing) {
    RealtimeSynth rt;
    rt.activate(44100.0);
    const std::vector<uint8_t> before = rt.saveState();
    std::vector<uint8_t> foreign = serializeState(stateWith(0.3f));
    foreign[0] = 'X';
    EXPECT_FALSE(rt.loadState(foreign));
    EXPECT_FALSE(rt.loadState(std::span<const uint8_t>()));
    EXPECT_FALSE(rt.setParameter(kParamBpm, 0.3f)) << "while active edits are the audio thread's";
    EXPECT_FALSE(rt.statePending());
    EXPECT_EQ(rt.saveState(), before);
    rt.deactivate();
    EXPECT_TRUE(rt.setParameter(kParamBpm, 0.3f));
    EXPECT_EQ(bits(rt.value(kParamBpm)), bits(0.3f));
}

TEST(RealtimeSynth, DeactivateAppliesWhatWasQueuedAndSavingAgainGivesTheSameBytes) {
    const TempWave file(rampWave(1200, 9));
    const SynthState state = stateWith(0.18f, 0.4f, file.path());
    RealtimeSynth rt;
    rt.activate(44100.0);
    block(rt);
    ASSERT_TRUE(rt.loadState(state));
    const std::vector<uint8_t> saved = rt.saveState();
    EXPECT_EQ(saved, serializeState(state)) << "saved while still queued";
    rt.deactivate();
    EXPECT_FALSE(rt.statePending());
    EXPECT_EQ(bits(audio(rt).set.tempo), bits(180.0f));
    ASSERT_NE(rt.synth().playingWave(), nullptr);
    EXPECT_FALSE(rt.hasGarbage()) << "deactivate frees what came back";

    RealtimeSynth again;
    ASSERT_TRUE(again.loadState(saved));
    EXPECT_EQ(again.saveState(), saved);
}

// A host that stops processing sends no release for a key held across it.
TEST(RealtimeSynth, KeysHeldBeforeAnActivationCountAsReleased) {
    const TimedChange transpose{0, kParamKeys, 1.0f};
    const TimedKey press{0, KeyAction::kPress, 72};
    RealtimeSynth held, plain;
    for (RealtimeSynth* rt : {&held, &plain}) {
        rt->activate(44100.0);
        rt->applyChanges({.changes = std::span(&transpose, 1)});
    }
    held.applyChanges({.keys = std::span(&press, 1)});
    held.deactivate();
    held.activate(48000.0);
    plain.deactivate();
    plain.activate(48000.0);
    for (RealtimeSynth* rt : {&held, &plain}) {
        rt->reset();
        block(*rt, {}, 3000);
    }
    EXPECT_EQ(bits(audio(held).incrementA), bits(audio(plain).incrementA));
    EXPECT_EQ(bits(audio(held).incrementB), bits(audio(plain).incrementB));
}

// No output buffer: the block is rendered into the real-time half's own, in pieces, with each
// change at its sample, so the next block sounds as if the host had heard this one.
TEST(RealtimeSynth, WithoutAnOutputBufferTheStateRunsOn) {
    const TimedChange changes[] = {{5, kParamBpm, 0.25f}, {300, kParamNoteA0, 0.6f}, {777, kResetCommand, 0.0f},
                                   {1999, kParamSeqBType, 0.04f}};
    RealtimeSynth heard, unheard;
    heard.activate(44100.0);
    unheard.activate(44100.0);
    block(heard, changes, 2000);
    unheard.process(nullptr, nullptr, 2000, BlockEvents{changes});
    EXPECT_EQ(firstDifference(block(heard), block(unheard)), -1);
    EXPECT_EQ(bits(unheard.value(kParamNoteA0)), bits(0.6f));
}

// The engine's render is the only guard on the output: every way a block reaches the host's
// buffer (whole, split at events, through the fades, in place over the input, after a queued
// state) must leave it finite, and finite samples pass.
TEST(RealtimeSynth, EverySampleLeavingIsFinite) {
    constexpr float kHostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::max(), 0.25f};
    const TimedChange live{0, kParamOscASrc, 0.0f};
    struct Case {
        const char* name;
        std::vector<TimedChange> changes{};
        std::vector<TimedHostTime> times{};
        std::vector<TimedKey> keys{};
        bool inPlace = false;
        bool queuedState = false;
        bool someFinite = true;  // samples the hostile input leaves in range pass
    };
    const HostTime rolling{.tempo = 120.0, .position = 0.0, .playing = true, .frame = {}};
    const Case cases[] = {
        {"a whole block", {}, {}, {}},
        {"split at changes", {{1, kParamVolume, 0.9f}, {200, kParamNoteA0, 0.7f}, {511, kParamBpm, 0.3f}}, {}, {}},
        {.name = "huge settings, no live input",
         .changes = {{0, kParamOscASrc, 1.0f}, {0, kParamAVolume, 3.0e38f}, {0, kParamVolume, 3.0e38f}},
         .someFinite = false},
        {"fading in and out with the keys",
         {{0, kParamKeys, 2.0f}},
         {},
         {{100, KeyAction::kPress, 60}, {300, KeyAction::kRelease, 60}}},
        {"fading out at the host's stop",
         {{0, kParamClock, 2.0f}},
         {{0, rolling}, {150, {.playing = false}}},
         {}},
        {.name = "in place over the input", .changes = {{256, kParamVolume, 0.5f}}, .inPlace = true},
        {.name = "after a queued state", .queuedState = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealtimeSynth rt;
        rt.activate(44100.0);
        rt.applyChanges(BlockEvents{std::span(&live, 1)});
        if (c.queuedState) {
            SynthState state = stateWith(0.3f);
            state.values[kParamOscASrc] = 0.0f;
            ASSERT_TRUE(rt.loadState(state));
        }
        std::vector<float> in(kBlock), out(kBlock);
        for (size_t i = 0; i < in.size(); ++i) in[i] = kHostile[i % 4];
        if (c.inPlace) out = in;
        rt.process(c.inPlace ? out.data() : in.data(), out.data(), kBlock,
                   BlockEvents{c.changes, c.times, c.keys});
        int32_t nonZero = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
            nonZero += out[i] != 0.0f;
        }
        if (c.someFinite) {
            EXPECT_GT(nonZero, 0) << "finite samples pass";
        }
    }
}

// Tables the audio thread let go of come back through one slot; while it is full they wait on
// the audio side, none dropped, and each is freed by collect().
TEST(RealtimeSynth, ReplacedTablesAllComeBackToBeFreedOffTheAudioThread) {
    constexpr int kFiles = 12;
    std::vector<std::unique_ptr<TempWave>> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(std::make_unique<TempWave>(rampWave(4000 + i, 3 + i)));
    RealtimeSynth rt;
    rt.activate(44100.0);
    for (const auto& file : files) {
        ASSERT_EQ(rt.loadWaveFile(file->path()), WavOutcome::kLoaded);
        block(rt);
    }
    EXPECT_TRUE(rt.hasGarbage());
    // Each table is a record and its samples: two blocks freed per table, on the collector.
    long freed = 0;
    for (int round = 0; round < 2; ++round) {
        const CallCounts before = CallCounts::now();
        {
            MarkedThread marked;
            rt.collect();
        }
        freed += (CallCounts::now() - before).n[testsupport::kFree];
        block(rt);
    }
    EXPECT_FALSE(rt.hasGarbage());
    if (kCountingCalls) {
        EXPECT_GE(freed, 2 * (kFiles - 1)) << "every replaced table and state was freed";
    }
}

// Everything on the audio thread, a queued state and file taken included: no allocation, free,
// lock or system call.
TEST(RealtimeSynth, AudioCallsNeitherAllocateNorLockNorCallTheSystem) {
    if (!kCountingCalls) GTEST_SKIP() << "the sanitizers intercept these calls themselves";
    const TempWave file(rampWave(5000, 29));
    RealtimeSynth rt;
    rt.activate(44100.0);
    const TimedChange changes[] = {{0, kParamSeqBType, 0.0f},   {0, kParamClock, 2.0f},     {0, kParamKeys, 1.0f},
                                   {9, kParamBpm, 0.3f},        {300, kResetCommand, 0.0f}, {301, kParamSeqBType, 0.05f},
                                   {400, kParamMeasures, 0.3f}, {450, kParamKeys, 2.0f},    {511, kParamNone, 1.0f}};
    const TimedHostTime times[] = {{0, {.tempo = 97.0, .position = 3.5, .playing = true}},
                                   {200, {.tempo = 131.0, .position = 17.25, .playing = true, .frame = 4000}},
                                   {480, {.playing = false}}};
    const TimedKey keys[] = {{5, KeyAction::kPress, 64}, {100, KeyAction::kPress, 71},
                             {460, KeyAction::kReleaseAll, 0}, {470, KeyAction::kPress, 50}};
    const BlockEvents events{changes, times, keys};
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    const CallCounts before = CallCounts::now();
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(rt.loadState(stateWith(0.1f + 0.01f * static_cast<float>(round), 0.2f, file.path())));
        rt.loadWaveFile(file.path());
        {
            MarkedThread marked;
            rt.process(in.data(), out.data(), kBlock, events);
            rt.process(in.data(), nullptr, 700, events);
            rt.applyChanges(events);
            rt.reset();
            (void)rt.value(kParamBpm);
            (void)rt.hasGarbage();
        }
        rt.collect();
    }
    const CallCounts calls = CallCounts::now() - before;
    for (int k = 0; k < kCallKinds; ++k) EXPECT_EQ(calls.n[k], 0) << calls.describe();
}

// A fake wrapper: a control thread loads states and files, reads values back, saves and collects
// while the audio thread renders with changes of its own. The last load wins, nothing leaks.
TEST(RealtimeSynth, AControlAndAnAudioThreadTogether) {
    const TempWave a(rampWave(3000, 11));
    const TempWave b(rampWave(2000, 17));
    RealtimeSynth rt;
    rt.activate(44100.0);
    std::atomic<bool> done{false};
    std::thread audioThread([&] {
        std::vector<float> out(128);
        int32_t n = 0;
        while (!done.load(std::memory_order_acquire)) {
            const TimedChange changes[] = {{n % 128, kParamSeqSync, static_cast<float>(n % 7) / 7.0f},
                                           {127, kParamSeqBType, n % 5 == 0 ? 0.02f : 0.5f}};
            const TimedHostTime times[] = {{3, {.tempo = 100.0 + n % 9, .position = n * 0.01, .playing = n % 11 != 0}}};
            const TimedKey keys[] = {{n % 100, n % 4 ? KeyAction::kPress : KeyAction::kReleaseAll, 40 + n % 30}};
            rt.process(nullptr, (n % 3) ? out.data() : nullptr, 128, BlockEvents{changes, times, keys});
            ++n;
        }
    });
    // The editor's timer reads where the sequencers are while the audio thread renders.
    std::thread editorThread([&] {
        uint64_t seen = 0;
        while (!done.load(std::memory_order_acquire)) {
            const PlayPosition p = rt.playPosition();
            for (int32_t step : p.step) ASSERT_TRUE(step >= 0 && step < kNumSteps) << step;
            ASSERT_GE(p.samples, seen);
            seen = p.samples;
        }
    });
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        const std::string& path = round % 2 ? a.path() : b.path();
        ASSERT_TRUE(rt.loadState(serializeState(stateWith(0.1f + 0.001f * static_cast<float>(round), 0.2f, path))));
        if (round % 3 == 0) rt.loadWaveFile(round % 2 ? b.path() : a.path());
        EXPECT_FALSE(rt.saveState().empty());
        rt.collect();
    }
    SynthState last = stateWith(0.3f, 0.9f, a.path());
    last.play[0] = 0.0f;  // "Own": its tempo is the state's, whatever the host reported
    ASSERT_TRUE(rt.loadState(last));
    done.store(true, std::memory_order_release);
    audioThread.join();
    editorThread.join();
    rt.deactivate();
    EXPECT_EQ(bits(rt.value(kParamBpm)), bits(0.3f));
    EXPECT_EQ(bits(audio(rt).set.tempo), bits(300.0f));
    EXPECT_EQ(rt.statePath(), a.path());
    ASSERT_NE(rt.synth().playingWave(), nullptr);
    EXPECT_EQ(rt.synth().playingWave()->path, a.path());
}

}  // namespace
}  // namespace seqsynth
