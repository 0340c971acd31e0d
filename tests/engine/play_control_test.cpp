// The play settings at work, through the real-time path: the host's tempo against the BPM
// setting, the host's transport against the plug-in's own play, the keys' transposition and gate.
#include "engine/play_control.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/realtime_synth.h"
#include "engine/synth.h"
#include "tests/engine/engine_helpers.h"

namespace seqsynth {
namespace {

using testsupport::bits;
using testsupport::firstDifference;
constexpr int32_t kBlock = 512;
constexpr double kRate = 44100.0;
constexpr int32_t kFade = 220;  // 5 ms at 44100 Hz

std::vector<float> run(Synth& synth, int32_t frames, const BlockEvents& events = {}) {
    std::vector<float> out(static_cast<size_t>(frames));
    synth.processEvents(nullptr, out.data(), frames, events);
    return out;
}

void set(Synth& synth, int32_t index, float value) {
    const TimedChange change{0, index, value};
    synth.processEvents(nullptr, nullptr, 0, {.changes = std::span(&change, 1)});
}

void hostTime(Synth& synth, const HostTime& time, int32_t offset = 0) {
    const TimedHostTime t{offset, time};
    synth.processEvents(nullptr, nullptr, 0, {.times = std::span(&t, 1)});
}

void key(Synth& synth, KeyAction action, int32_t k) {
    const TimedKey e{0, action, k};
    synth.processEvents(nullptr, nullptr, 0, {.keys = std::span(&e, 1)});
}

HostTime rolling(double tempo, double position) {
    return {.tempo = tempo, .position = position, .playing = true, .frame = {}};
}

double quartersPerSample(double tempo) {
    return tempo / 60.0 / kRate;
}

// Where the sequencers are: what a start, locate or loop jump must set.
struct Place {
    int64_t counter;
    int32_t step[kNumSequencers];
    int32_t table[kNumSequencers];
    uint32_t targetA, targetB;
    int32_t op;
    bool operator==(const Place&) const = default;
};

Place placeOf(const Synth& synth) {
    const EngineState& s = synth.engine().audioState();
    return {s.cycleCounter,
            {s.stepIndex[0], s.stepIndex[1], s.stepIndex[2]},
            {s.tablePosition[0], s.tablePosition[1], s.tablePosition[2]},
            bits(s.targetIncrementA),
            bits(s.targetIncrementB),
            s.operatorInUse};
}

std::ostream& operator<<(std::ostream& os, const Place& p) {
    return os << "counter " << p.counter << ", steps " << p.step[0] << "/" << p.step[1] << "/" << p.step[2]
              << ", table " << p.table[0] << "/" << p.table[1] << "/" << p.table[2] << ", op " << p.op;
}

// The plug-in's own play at BPM `tempo`, reset, after `samples`.
Place ownPlaceAfter(double tempo, float measures, int64_t samples) {
    Synth own;
    own.setParameter(kParamBpm, toStored(kParamBpm, tempo));
    own.setParameter(kParamMeasures, measures);
    own.reDeriveAndReset();
    run(own, 0);  // the audio side takes the reset
    while (samples > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(samples, 65536));
        run(own, n);
        samples -= n;
    }
    return placeOf(own);
}

// ---- The defaults: nothing the host sends changes a sample.

TEST(PlaySettings, AtTheirDefaultsTheHostsTimeAndKeysChangeNothing) {
    struct Case {
        const char* name;
        std::vector<TimedHostTime> times;
        std::vector<TimedKey> keys;
    };
    const Case cases[] = {
        {"a tempo", {{100, {.tempo = 97.0}}}, {}},
        {"a stop", {{0, {.tempo = 120.0, .position = 0.0, .playing = false}}}, {}},
        {"a locate", {{0, rolling(120.0, 0.0)}, {300, rolling(120.0, 11.25)}}, {}},
        {"keys", {}, {{0, KeyAction::kPress, 72}, {200, KeyAction::kPress, 48}, {400, KeyAction::kReleaseAll, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Synth plain, host;
        for (int block = 0; block < 40; ++block) {
            const BlockEvents events{.times = c.times, .keys = c.keys};
            ASSERT_EQ(firstDifference(run(host, kBlock, events), run(plain, kBlock)), -1) << "block " << block;
        }
        EXPECT_EQ(placeOf(host), placeOf(plain));
    }
}

// ---- "Host tempo": the host's tempo T is the BPM setting T, bit for bit, at its sample.

TEST(PlaySettings, HostTempoIsTheBpmSettingBitForBitAtItsSample) {
    struct Case {
        double tempo;
        int32_t offset;  // in the second block
    };
    const Case cases[] = {{90.0, 0}, {133.3, 1}, {174.61, 257}, {120.0, 511}, {61.5, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " at " << c.offset);
        Synth host, own;
        set(host, kParamClock, 1.0f);
        EXPECT_EQ(firstDifference(run(host, kBlock), run(own, kBlock)), -1);
        const TimedHostTime time{c.offset, {.tempo = c.tempo}};
        const TimedChange bpm{c.offset, kParamBpm, toStored(kParamBpm, c.tempo)};
        EXPECT_EQ(firstDifference(run(host, kBlock, {.times = std::span(&time, 1)}),
                                  run(own, kBlock, {.changes = std::span(&bpm, 1)})),
                  -1);
        // Reported again every block, the same tempo rebuilds nothing: the read position runs on.
        for (int block = 0; block < 60; ++block) {
            const TimedHostTime again{0, {.tempo = c.tempo}};
            ASSERT_EQ(firstDifference(run(host, kBlock, {.times = std::span(&again, 1)}), run(own, kBlock)), -1)
                << "block " << block;
        }
        EXPECT_EQ(bits(host.parameter(kParamBpm)), bits(0.12f)) << "the user's own setting stays";
    }
}

TEST(PlaySettings, WithoutAValidHostTempoTheBpmSettingHolds) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (const double tempo : {0.0, -90.0, kNaN, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(tempo);
        Synth host, own;
        set(host, kParamClock, 1.0f);
        const TimedHostTime time{0, {.tempo = tempo}};
        EXPECT_EQ(firstDifference(run(host, 20000, {.times = std::span(&time, 1)}), run(own, 20000)), -1);
    }
    // Back to "Own", the BPM setting returns as a tempo change does.
    Synth host, own;
    set(host, kParamClock, 1.0f);
    hostTime(host, {.tempo = 150.0});
    own.setParameter(kParamBpm, toStored(kParamBpm, 150.0));
    EXPECT_EQ(firstDifference(run(host, 7000), run(own, 7000)), -1);
    set(host, kParamClock, 0.0f);
    own.setParameter(kParamBpm, 0.12f);
    EXPECT_EQ(firstDifference(run(host, 7000), run(own, 7000)), -1);
}

// ---- "Host transport".

// Played from 0 at a steady tempo, whether the host reports every block (CLAP) or only at the
// start (an LV2 host reporting on change), the render is the plug-in's own at that tempo.
TEST(PlaySettings, TransportFromZeroAtASteadyTempoIsTheOwnRender) {
    struct Case {
        double tempo;
        bool everyBlock;
    };
    const Case cases[] = {{120.0, true}, {93.0, true}, {141.7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << (c.everyBlock ? ", every block" : ", once"));
        Synth host, own;
        set(host, kParamClock, 2.0f);
        own.setParameter(kParamBpm, toStored(kParamBpm, c.tempo));
        const int32_t blocks = static_cast<int32_t>(2.5 * 4.0 / quartersPerSample(c.tempo) / kBlock);  // 2.5 cycles
        for (int32_t b = 0; b < blocks; ++b) {
            const TimedHostTime time{0, rolling(c.tempo, b * kBlock * quartersPerSample(c.tempo))};
            const BlockEvents events{.times = std::span(&time, c.everyBlock || b == 0 ? 1 : 0)};
            ASSERT_EQ(firstDifference(run(host, kBlock, events), run(own, kBlock)), -1) << "block " << b;
        }
    }
}

// A start away from 0, a locate and a loop jump put every sequencer where a play from the
// cycle's start at the host's tempo would have it, and it plays on from there.
TEST(PlaySettings, StartLocateAndLoopJumpLandOnTheRightStep) {
    struct Case {
        const char* name;
        double tempo;
        float measures;      // stored: 0 is one measure, 0.1 two
        double playedFrom;   // the host plays from here for a while first; NaN: not at all
        double landAt;       // then reports this position
        int64_t expected;    // samples into the cycle
    };
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"start in the second cycle", 120.0, 0.0f, kNaN, 6.0, 44100},
        {"start in two measures", 90.0, 0.1f, kNaN, 13.5, 161700},  // 5.5 of 8 quarters
        {"start just before a step", 120.0, 0.0f, kNaN, 0.9999, 22048},
        {"locate forward", 120.0, 0.0f, 2.0, 30.25, 49613},
        {"loop jump back", 137.0, 0.0f, 5.0, 4.0, 0},
        {"loop jump to mid cycle", 137.0, 0.0f, 9.0, 1.5, 28971},  // 1.5 × 44100 × 60 / 137
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Synth host;
        set(host, kParamClock, 2.0f);
        set(host, kParamMeasures, c.measures);
        int32_t played = 0;
        if (!std::isnan(c.playedFrom)) {
            hostTime(host, rolling(c.tempo, c.playedFrom));
            played = 3000;
            run(host, played);
        }
        // The report lands at sample 100 of a block.
        const TimedHostTime time{100, rolling(c.tempo, c.landAt)};
        run(host, 100, {.times = std::span(&time, 1)});
        const Place expected = ownPlaceAfter(c.tempo, c.measures, c.expected);
        EXPECT_EQ(placeOf(host), expected);
        // It plays on as its own play does.
        run(host, 30000);
        EXPECT_EQ(placeOf(host), ownPlaceAfter(c.tempo, c.measures, c.expected + 30000));
    }
}

// Ardour's LV2 positions are rounded to 1/1920 beat: with exact frames beside them, or a tolerance
// wider than the rounding, they are not taken for locates; a jump of the frames still is.
TEST(PlaySettings, RoundedPositionsAreNotLocates) {
    constexpr double kTempo = 90.0;
    auto rounded = [](double quarters) { return std::round(quarters * 1920.0) / 1920.0; };
    for (const bool frames : {true, false}) {
        SCOPED_TRACE(frames ? "frames" : "a tolerance of 18 samples");
        Synth host, own;
        if (!frames) host.setPositionTolerance(18.0);
        set(host, kParamClock, 2.0f);
        own.setParameter(kParamBpm, toStored(kParamBpm, kTempo));
        for (int32_t b = 0; b < 400; ++b) {
            const int64_t frame = int64_t{b} * kBlock;
            HostTime t = rolling(kTempo, rounded(static_cast<double>(frame) * quartersPerSample(kTempo)));
            if (frames) t.frame = frame;
            const TimedHostTime time{0, t};
            ASSERT_EQ(firstDifference(run(host, kBlock, {.times = std::span(&time, 1)}), run(own, kBlock)), -1)
                << "block " << b;
        }
        // A loop back to 0: frames jump too.
        HostTime back = rolling(kTempo, 0.0);
        if (frames) back.frame = 0;
        hostTime(host, back);
        EXPECT_EQ(placeOf(host), ownPlaceAfter(kTempo, 0.0f, 0));
    }
}

// A host that rounds its positions (Qtractor: to 1/7680 beat) but gives exact frames beside them
// (CLAP's seconds): where the plug-in places the sequencers between locates, at a first key of
// "Play while held" or a new tempo, it takes the exact position the frames give, not the rounded
// one, so the pattern stays on the sample.
TEST(PlaySettings, BetweenLocatesThePositionIsTheExactFramesOne) {
    constexpr double kTempo = 97.0;
    auto rounded = [](double quarters) { return std::round(quarters * 7680.0) / 7680.0; };
    auto exactAt = [&](int64_t frame) { return static_cast<double>(frame) * quartersPerSample(kTempo); };
    // A block whose report the rounding puts more than a sample off.
    int32_t at = 20;
    while (std::fabs(rounded(exactAt(int64_t{at} * kBlock)) - exactAt(int64_t{at} * kBlock)) /
               quartersPerSample(kTempo) < 1.0)
        ++at;
    ASSERT_LT(at * kBlock + 30000, 100000) << "within the first cycle";
    struct Case {
        const char* name;
        float keys;
        std::optional<double> newTempo;  // reported from the block `at` on
    };
    const Case cases[] = {{"a first key", 2.0f, std::nullopt}, {"a new tempo", 0.0f, 131.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Synth host;
        set(host, kParamClock, 2.0f);
        set(host, kParamKeys, c.keys);
        for (int32_t b = 0; b < at; ++b) {
            const int64_t frame = int64_t{b} * kBlock;
            const TimedHostTime time{0, {kTempo, rounded(exactAt(frame)), true, frame}};
            run(host, kBlock, {.times = std::span(&time, 1)});
        }
        const int64_t frame = int64_t{at} * kBlock;
        const double tempo = c.newTempo.value_or(kTempo);
        const TimedHostTime time{0, {tempo, rounded(exactAt(frame)), true, frame}};
        const TimedKey press{0, KeyAction::kPress, 60};
        run(host, 0, {.times = std::span(&time, 1), .keys = std::span(&press, c.keys == 2.0f ? 1 : 0)});
        // Played from the start of the cycle at `tempo`, where the exact position lies.
        const double length = static_cast<double>(host.engine().audioState().set.cycleLengthSamples);
        const int64_t into = std::llround(exactAt(frame) / 4.0 * length);
        EXPECT_EQ(placeOf(host), ownPlaceAfter(tempo, 0.0f, into));
    }
}

// Stopped (or in pre-roll) the output fades to silence within 5 ms and stays silent, the
// sequencers standing still; rolling again, it starts from the host's position.
TEST(PlaySettings, StopFadesOutWithinFiveMillisecondsAndTheStartResumesAtTheHost) {
    Synth host;
    set(host, kParamClock, 2.0f);
    hostTime(host, rolling(120.0, 0.0));
    run(host, 10000);
    const TimedHostTime stop{100, {.playing = false}};
    const std::vector<float> out = run(host, kBlock, {.times = std::span(&stop, 1)});
    int32_t heard = 0;
    for (int32_t i = 0; i < kBlock; ++i) heard += out[static_cast<size_t>(i)] != 0.0f ? 1 : 0;
    EXPECT_GT(heard, 100) << "the fade still sounds";
    for (int32_t i = 100 + kFade; i < kBlock; ++i) ASSERT_EQ(bits(out[static_cast<size_t>(i)]), 0u) << i;
    const PlayPosition stopped = host.playPosition();
    for (int block = 0; block < 20; ++block)
        for (float x : run(host, kBlock)) ASSERT_EQ(bits(x), 0u);
    EXPECT_EQ(host.playPosition().samples, stopped.samples) << "the sequencers stand still";

    // Rolling again, from where the host now is.
    const TimedHostTime start{0, rolling(120.0, 3.0)};
    const std::vector<float> again = run(host, kBlock, {.times = std::span(&start, 1)});
    EXPECT_NE(bits(again[kBlock - 1]), 0u);
    EXPECT_EQ(placeOf(host), ownPlaceAfter(120.0, 0.0f, 66150 + kBlock));
}

TEST(PlaySettings, WithoutATransportItPlaysFreely) {
    // No report at all, or tempo alone: the own play, at the host's tempo where it gives one.
    Synth host, own;
    set(host, kParamClock, 2.0f);
    EXPECT_EQ(firstDifference(run(host, 30000), run(own, 30000)), -1);
    const TimedHostTime tempo{0, {.tempo = 100.0}};
    const TimedChange bpm{0, kParamBpm, toStored(kParamBpm, 100.0)};
    EXPECT_EQ(firstDifference(run(host, 30000, {.times = std::span(&tempo, 1)}),
                              run(own, 30000, {.changes = std::span(&bpm, 1)})),
              -1);
}

// ---- "Keys".

// +12 doubles every frequency a note sequence sets: both increments (and so phase A's arpeggio),
// and oscillator B's table speed.
TEST(PlaySettings, TransposeByAnOctaveDoublesEverySequenceFrequency) {
    Synth plain, moved;
    set(moved, kParamKeys, 1.0f);
    set(moved, kParamRoot, 57.0f);
    key(moved, KeyAction::kPress, 69);
    plain.reDeriveAndReset();
    moved.reDeriveAndReset();
    run(plain, 12);
    run(moved, 12);
    const EngineState& a = plain.engine().audioState();
    const EngineState& b = moved.engine().audioState();
    ASSERT_LT(b.wave.readPosition, 256.0f) << "no wrap of the table yet";
    EXPECT_EQ(bits(b.wave.readPosition), bits(2.0f * a.wave.readPosition));
    for (int32_t samples : {1000, 30000}) {
        run(plain, samples);
        run(moved, samples);
        EXPECT_EQ(bits(b.incrementA), bits(2.0f * a.incrementA)) << samples;
        EXPECT_EQ(bits(b.incrementB), bits(2.0f * a.incrementB)) << samples;
        EXPECT_EQ(placeOf(moved), placeOf(plain)) << "the steps keep their times";
    }
}

// The last key pressed sounds; releasing it returns to one still held; releasing all, or a
// key the sequence does not follow, changes nothing more.
TEST(PlaySettings, TheLastKeyHeldSounds) {
    struct Case {
        const char* name;
        std::vector<TimedKey> keys;  // all at sample 0
        int32_t sounding;            // -1: untransposed
    };
    auto press = [](int32_t k) { return TimedKey{0, KeyAction::kPress, k}; };
    auto release = [](int32_t k) { return TimedKey{0, KeyAction::kRelease, k}; };
    const Case cases[] = {
        {"one key", {press(64)}, 64},
        {"the later of two", {press(62), press(67)}, 67},
        {"back to the one held", {press(62), press(67), release(67)}, 62},
        {"the earlier released", {press(62), press(67), release(62)}, 67},
        {"pressed again comes last", {press(62), press(67), press(62), release(67)}, 62},
        {"all released", {press(62), press(67), release(62), release(67)}, -1},
        {"release all", {press(62), press(67), {0, KeyAction::kReleaseAll, 0}}, -1},
        {"a key outside 0..127", {press(62), press(128)}, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Synth tried, expected;
        for (Synth* s : {&tried, &expected}) set(*s, kParamKeys, 1.0f);
        if (c.sounding >= 0) key(expected, KeyAction::kPress, c.sounding);
        EXPECT_EQ(firstDifference(run(tried, 20000, {.keys = c.keys}), run(expected, 20000)), -1);
    }
    // A key's sample is where its transposition starts.
    Synth tried, plain;
    set(tried, kParamKeys, 1.0f);
    const TimedKey late{3000, KeyAction::kPress, 66};
    const std::vector<float> moved = run(tried, 6000, {.keys = std::span(&late, 1)});
    EXPECT_EQ(firstDifference(moved, run(plain, 6000)), 3001) << "heard from the sample after the key's";
}

// "Play while held": silent within 5 ms while no key is held; a key pressed with none held starts
// the cycle over, unless the host's transport places it.
TEST(PlaySettings, PlayWhileHeldGatesAndRestarts) {
    Synth synth;
    set(synth, kParamKeys, 2.0f);
    // Silent from the first sample: nothing sounded before that would need a fade.
    for (float x : run(synth, kBlock)) ASSERT_EQ(bits(x), 0u);
    run(synth, 20000);

    const TimedKey press{0, KeyAction::kPress, 60};
    const std::vector<float> held = run(synth, 15000, {.keys = std::span(&press, 1)});
    EXPECT_EQ(bits(held[0]), 0u) << "it fades in";
    EXPECT_NE(bits(held[kFade + 10]), 0u);
    EXPECT_EQ(placeOf(synth), ownPlaceAfter(120.0, 0.0f, 15000)) << "the cycle started over";

    const TimedKey release{100, KeyAction::kRelease, 60};
    const std::vector<float> gone = run(synth, kBlock, {.keys = std::span(&release, 1)});
    for (int32_t i = 100 + kFade; i < kBlock; ++i) ASSERT_EQ(bits(gone[static_cast<size_t>(i)]), 0u) << i;
    // A key pressed while another is still held plays on where it is.
    key(synth, KeyAction::kPress, 62);
    run(synth, 4000);
    key(synth, KeyAction::kPress, 64);
    run(synth, 4000);
    EXPECT_EQ(placeOf(synth), ownPlaceAfter(120.0, 0.0f, 8000));

    // With the host's transport the position stays the host's.
    Synth hosted;
    set(hosted, kParamKeys, 2.0f);
    set(hosted, kParamClock, 2.0f);
    hostTime(hosted, rolling(120.0, 0.0));
    run(hosted, 30000);
    const TimedKey later{0, KeyAction::kPress, 60};
    run(hosted, 100, {.keys = std::span(&later, 1)});
    EXPECT_EQ(placeOf(hosted), ownPlaceAfter(120.0, 0.0f, 30100));
}

// Wherever "Play while held" starts with no key held (a new instance, an activation, a host
// resuming, the setting from a state), its first block is silent from the first sample, and a
// first key then fades in from that silence: in a new instance exactly as a key after a long
// silence does (one that played before has its oscillators elsewhere).
TEST(PlaySettings, PlayWhileHeldStartsSilentAndTheFirstKeyFadesIn) {
    const TimedKey press{0, KeyAction::kPress, 60};
    auto keyBlock = [&](RealtimeSynth& rt) {
        std::vector<float> out(kBlock);
        rt.process(nullptr, out.data(), kBlock, {.keys = std::span(&press, 1)});
        return out;
    };
    auto silentBlock = [](RealtimeSynth& rt, std::span<const TimedChange> changes = {}) {
        std::vector<float> out(kBlock);
        rt.process(nullptr, out.data(), kBlock, {.changes = changes});
        return out;
    };
    SynthState whileHeld = Synth().captureState(false);
    whileHeld.play[static_cast<size_t>(kParamKeys - kFirstPlaySetting)] = 2.0f;
    const TimedChange setting{0, kParamKeys, 2.0f};

    // A key after a long silence.
    RealtimeSynth reference;
    reference.setParameter(kParamKeys, 2.0f);
    reference.activate(kRate);
    for (int block = 0; block < 40; ++block) silentBlock(reference);
    const std::vector<float> fadeIn = keyBlock(reference);
    ASSERT_EQ(bits(fadeIn[0]), 0u);
    ASSERT_NE(bits(fadeIn[kFade + 10]), 0u);

    struct Case {
        const char* name;
        std::function<void(RealtimeSynth&)> start;
        bool playedBefore = false;
        bool settingInFirstBlock = false;
    };
    // Played for a while with a key held, so that there is sound a fade could carry over.
    auto playHeld = [&](RealtimeSynth& rt) {
        rt.activate(kRate);
        rt.applyChanges({.changes = std::span(&setting, 1)});
        keyBlock(rt);
        for (int block = 0; block < 4; ++block) silentBlock(rt);
    };
    const Case cases[] = {
        {"a new instance, set before activation",
         [](RealtimeSynth& rt) {
             rt.setParameter(kParamKeys, 2.0f);
             rt.activate(kRate);
         }},
        {"a new instance, set at the first sample", [](RealtimeSynth& rt) { rt.activate(kRate); }, false, true},
        {"a state loaded before activation",
         [&](RealtimeSynth& rt) {
             ASSERT_TRUE(rt.loadState(whileHeld));
             rt.activate(kRate);
         }},
        {"a state queued for the first block",
         [&](RealtimeSynth& rt) {
             rt.activate(kRate);
             ASSERT_TRUE(rt.loadState(whileHeld));
         }},
        {"a state loaded between two activations",
         [&](RealtimeSynth& rt) {
             rt.activate(kRate);
             for (int block = 0; block < 4; ++block) silentBlock(rt);
             rt.deactivate();
             ASSERT_TRUE(rt.loadState(whileHeld));
             rt.activate(kRate);
         },
         true},
        {"activated again with a key held",
         [&](RealtimeSynth& rt) {
             playHeld(rt);
             rt.deactivate();
             rt.activate(kRate);
         },
         true},
        {"activated again within a fade in",
         [&](RealtimeSynth& rt) {
             rt.activate(kRate);
             rt.applyChanges({.changes = std::span(&setting, 1)});
             silentBlock(rt);
             std::vector<float> part(100);
             rt.process(nullptr, part.data(), 100, {.keys = std::span(&press, 1)});
             rt.deactivate();
             rt.activate(kRate);
         },
         true},
        {"the host resuming with a key held",
         [&](RealtimeSynth& rt) {
             playHeld(rt);
             rt.resumeProcessing();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealtimeSynth rt;
        c.start(rt);
        const std::vector<float> first =
            silentBlock(rt, c.settingInFirstBlock ? std::span(&setting, 1) : std::span<const TimedChange>());
        for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(bits(first[i]), 0u) << "sample " << i;
        const std::vector<float> held = keyBlock(rt);
        if (!c.playedBefore) {
            EXPECT_EQ(firstDifference(held, fadeIn), -1);
            continue;
        }
        EXPECT_EQ(bits(held[0]), 0u) << "the fade starts from silence";
        EXPECT_NE(bits(held[kFade + 10]), 0u);
    }

    // A key at the very first sample finds the gate closed too.
    RealtimeSynth early;
    early.setParameter(kParamKeys, 2.0f);
    early.activate(kRate);
    EXPECT_EQ(firstDifference(keyBlock(early), fadeIn), -1);
}

TEST(PlaySettings, MidiMessagesAsKeys) {
    struct Case {
        std::vector<uint8_t> message;
        std::optional<KeyAction> action;
        int32_t key;
    };
    const Case cases[] = {
        {{0x90, 60, 100}, KeyAction::kPress, 60},     {{0x9f, 61, 1}, KeyAction::kPress, 61},
        {{0x90, 60, 0}, KeyAction::kRelease, 60},     {{0x83, 62, 64}, KeyAction::kRelease, 62},
        {{0xb0, 123, 0}, KeyAction::kReleaseAll, 0},  {{0xb5, 120, 0}, KeyAction::kReleaseAll, 0},
        {{0xb0, 7, 100}, std::nullopt, 0},            {{0xe0, 0, 64}, std::nullopt, 0},
        {{0x90, 60}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.message[0]});
        const std::optional<TimedKey> k = keyFromMidi(7, c.message);
        ASSERT_EQ(k.has_value(), c.action.has_value());
        if (!k) continue;
        EXPECT_EQ(k->offset, 7);
        EXPECT_EQ(k->action, *c.action);
        if (k->action != KeyAction::kReleaseAll) {
            EXPECT_EQ(k->key, c.key);
        }
    }
}

}  // namespace
}  // namespace seqsynth
