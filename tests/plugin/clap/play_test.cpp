// The play settings through CLAP: "Clock" against the host's transport (process->transport at a
// block's start, transport events inside it, none at all), "Keys" against the note port's notes in
// both dialects, and the settings in the state. References: the VST 2 plug-in where the promise is
// its samples, else the core in the test's own process given what the CLAP events stand for.
#include <bit>
#include <cmath>
#include <functional>

#include "engine/parameters.h"
#include "engine/synth.h"
#include "tests/plugin/clap/clap_fixture.h"

namespace claptest {
namespace {

using seqsynth::HostTime;
using seqsynth::KeyAction;
using seqsynth::TimedHostTime;
using seqsynth::TimedKey;

constexpr double kRate = 44100.0;
constexpr uint32_t kBlock = 512;
constexpr double kOwn = 0, kHostTempo = 1, kHostTransport = 2;  // "Clock"
constexpr double kTranspose = 1, kPlayWhileHeld = 2;            // "Keys"
constexpr uint32_t kWithSeconds = kPlayingTransport | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
constexpr uint32_t kStopped = kPlayingTransport & ~uint32_t{CLAP_TRANSPORT_IS_PLAYING};

clap_id idOfIndex(int32_t index) {
    return fnv1a(std::string(seqsynth::describeParameter(index)->symbol));
}

double quartersPerSample(double tempo) {
    return tempo / 60.0 / kRate;
}

// A host's song: from `from` quarter notes at `tempo`, reported at `sample` of the play.
clap_event_transport_t songAt(double from, double tempo, uint32_t sample, uint32_t flags = kPlayingTransport) {
    return transportAt(from + sample * quartersPerSample(tempo), tempo, flags);
}

// What a transport record of songAt stands for, in the core's words.
HostTime hostTime(double beats, double tempo, bool playing, bool seconds = false) {
    HostTime t{.tempo = tempo, .position = beats, .playing = playing, .frame = {}};
    // The seconds timeline, as a frame count: beats × 60 / tempo seconds, to the 2^-31 second.
    if (seconds) {
        const auto fixed = std::llround(beats * 60.0 / tempo * static_cast<double>(CLAP_SECTIME_FACTOR));
        t.frame = std::llround(static_cast<double>(fixed) / static_cast<double>(CLAP_SECTIME_FACTOR) * kRate);
    }
    return t;
}

// A started instance with settings in editor units.
struct Started {
    TestHost host;
    Instance synth{module(), host};
    explicit Started(const std::vector<std::pair<int32_t, double>>& settings) {
        std::vector<ParamChange> changes;
        for (const auto& [index, value] : settings) changes.push_back({0, idOfIndex(index), value});
        synth.flush(changes);
        EXPECT_TRUE(synth.activate());
        EXPECT_TRUE(synth.startProcessing());
    }
};

// The core in the test's own process with the same settings, rendered in the same blocks with
// the host times and keys given for each.
struct BlockCoreInput {
    std::vector<TimedHostTime> times;
    std::vector<TimedKey> keys;
};
std::vector<float> coreRender(const std::vector<std::pair<int32_t, double>>& settings, uint32_t frames,
                              const std::function<BlockCoreInput(uint32_t start, uint32_t n)>& input) {
    seqsynth::Synth core;
    for (const auto& [index, value] : settings) core.setParameter(index, seqsynth::toStored(index, value));
    std::vector<float> out(frames);
    for (uint32_t done = 0; done < frames; done += kBlock) {
        const uint32_t n = std::min(kBlock, frames - done);
        const BlockCoreInput b = input(done, n);
        core.processEvents(nullptr, out.data() + done, static_cast<int32_t>(n), {.times = b.times, .keys = b.keys});
    }
    return out;
}

std::vector<VstChange> vstBpm(double tempo, uint32_t time = 0) {
    return {{time, seqsynth::kParamBpm, seqsynth::toStored(seqsynth::kParamBpm, tempo)}};
}

bool silent(const std::vector<float>& v, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (std::bit_cast<uint32_t>(v[i]) != 0) return false;
    return true;
}

// ---- "Clock"

// At the defaults a host's transport and notes change no sample.
TEST(ClapPlay, AtTheDefaultsTransportAndNotesChangeNothing) {
    const uint32_t frames = kBlock * 40;
    const std::vector<float> expected = vstRender(frames, kBlock);
    struct Case {
        const char* name;
        std::function<BlockInput(uint32_t, uint32_t)> input;
    };
    const Case kCases[] = {
        {"playing at 90 with seconds", [](uint32_t s, uint32_t) { return BlockInput{songAt(0, 90, s, kWithSeconds), {}}; }},
        {"stopped", [](uint32_t, uint32_t) { return BlockInput{songAt(3, 140, 0, kStopped), {}}; }},
        {"jumping about",
         [](uint32_t s, uint32_t) {
             return BlockInput{songAt(s % 3000, 70, 0),
                               {TransportEvent{100, songAt(1.5, 150, 0)}, TransportEvent{300, songAt(0, 150, 0, kStopped)}}};
         }},
        {"notes in both dialects",
         [](uint32_t s, uint32_t) {
             return BlockInput{std::nullopt,
                               {NoteEvent{10, CLAP_EVENT_NOTE_ON, static_cast<int16_t>(40 + s % 50)},
                                MidiEvent{200, {0x90, 72, 100}}, NoteEvent{400, CLAP_EVENT_NOTE_CHOKE, -1}}};
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Started s({});
        EXPECT_TRUE(sameBits(s.synth.render(frames, kBlock, c.input), expected));
    }
}

// "Host tempo": the host's tempo is the BPM setting bit for bit, a change inside a block at its
// sample; where the host gives none, the BPM setting holds.
TEST(ClapPlay, HostTempoIsTheBpmSettingBitForBit) {
    const uint32_t frames = kBlock * 60;
    struct Case {
        const char* name;
        double tempo, later;  // the tempo, then from kChangeAt on `later`
        uint32_t flags;
        std::vector<VstChange> expected;
    };
    constexpr uint32_t kChangeAt = kBlock * 7 + 300;
    const Case kCases[] = {
        {"133", 133, 133, kPlayingTransport, vstBpm(133)},
        {"90.5 while stopped", 90.5, 90.5, kStopped, vstBpm(90.5)},
        {"changed inside a block", 133, 77.25, kPlayingTransport, {vstBpm(133)[0], vstBpm(77.25, kChangeAt)[0]}},
        {"no tempo given", 133, 133, kPlayingTransport & ~uint32_t{CLAP_TRANSPORT_HAS_TEMPO}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Started s({{seqsynth::kParamClock, kHostTempo}});
        const auto input = [&](uint32_t start, uint32_t n) {
            BlockInput b{songAt(0, start >= kChangeAt ? c.later : c.tempo, start, c.flags), {}};
            if (start < kChangeAt && kChangeAt < start + n)
                b.events.push_back(TransportEvent{kChangeAt - start, songAt(0, c.later, kChangeAt, c.flags)});
            return b;
        };
        EXPECT_TRUE(sameBits(s.synth.render(frames, kBlock, input), vstRender(frames, kBlock, c.expected)));
    }
}

// "Host transport" from 0 at a steady tempo is the own play at that BPM, bit for bit: reported
// every block (beats alone, or with seconds), once, or with beats rounded as Qtractor's are (to
// 1/7680 of a beat, up to two samples off) beside exact seconds.
TEST(ClapPlay, TransportFromZeroAtASteadyTempoIsTheOwnPlay) {
    struct Case {
        const char* name;
        double tempo;
        std::function<std::optional<clap_event_transport_t>(uint32_t start, double tempo)> report;
    };
    const Case kCases[] = {
        {"beats every block", 120, [](uint32_t s, double t) { return songAt(0, t, s); }},
        {"beats and seconds", 93, [](uint32_t s, double t) { return songAt(0, t, s, kWithSeconds); }},
        {"once", 141.7,
         [](uint32_t s, double t) { return s == 0 ? std::optional(songAt(0, t, s)) : std::nullopt; }},
        {"rounded beats, exact seconds", 133,
         [](uint32_t s, double t) {
             clap_event_transport_t r = songAt(0, t, s, kWithSeconds);
             const double beats = std::floor(s * quartersPerSample(t) * 7680.0) / 7680.0;
             r.song_pos_beats = std::llround(beats * static_cast<double>(CLAP_BEATTIME_FACTOR));
             return r;
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Two and a half cycles of one measure.
        const auto frames = static_cast<uint32_t>(2.5 * 4.0 / quartersPerSample(c.tempo));
        Started s({{seqsynth::kParamClock, kHostTransport}});
        const auto input = [&](uint32_t start, uint32_t) { return BlockInput{c.report(start, c.tempo), {}}; };
        EXPECT_TRUE(sameBits(s.synth.render(frames, kBlock, input), vstRender(frames, kBlock, vstBpm(c.tempo))));
    }
}

// A start away from 0, a locate inside a block and a loop jump at a block's start reach the core
// as the positions, tempo, play state and frames they are (the core's own tests hold where that
// puts the sequencers; the editor's test here shows the steps lit).
TEST(ClapPlay, StartLocateAndLoopJumpReachTheCoreAsTheyAre) {
    constexpr double kTempo = 137;
    constexpr uint32_t kFrames = kBlock * 80;
    constexpr uint32_t kAt = kBlock * 30;  // where the host moves
    struct Case {
        const char* name;
        double before, after;  // where the song is at 0 and where at kAt (NaN: stopped until kAt)
        uint32_t offset;       // of the move inside its block: 0 is the block's own report
        uint32_t flags;
    };
    const Case kCases[] = {
        {"start at bar 2, beat 3", NAN, 6.5, 0, kPlayingTransport},
        {"locate inside a block", 2.0, 30.25, 100, kWithSeconds},
        {"loop jump back", 5.0, 4.0, 0, kWithSeconds | CLAP_TRANSPORT_IS_LOOP_ACTIVE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool seconds = c.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
        // Where the song is at `sample` of the play.
        const auto beatsAt = [&](uint32_t sample) {
            return sample < kAt + c.offset ? (std::isnan(c.before) ? 0.0 : c.before + sample * quartersPerSample(kTempo))
                                           : c.after + (sample - kAt - c.offset) * quartersPerSample(kTempo);
        };
        const auto playingAt = [&](uint32_t sample) { return sample >= kAt + c.offset || !std::isnan(c.before); };
        const auto flagsAt = [&](uint32_t sample) {
            return playingAt(sample) ? c.flags : c.flags & ~uint32_t{CLAP_TRANSPORT_IS_PLAYING};
        };
        Started s({{seqsynth::kParamClock, kHostTransport}, {seqsynth::kParamMeasures, 1}});
        const std::vector<float> clap = s.synth.render(kFrames, kBlock, [&](uint32_t start, uint32_t) {
            BlockInput b{transportAt(beatsAt(start), kTempo, flagsAt(start)), {}};
            if (start == kAt && c.offset > 0)
                b.events.push_back(TransportEvent{c.offset, transportAt(c.after, kTempo, c.flags)});
            return b;
        });
        const std::vector<float> core = coreRender(
            {{seqsynth::kParamClock, kHostTransport}, {seqsynth::kParamMeasures, 1}}, kFrames, [&](uint32_t start, uint32_t) {
                BlockCoreInput b{{{0, hostTime(beatsAt(start), kTempo, playingAt(start), seconds)}}, {}};
                if (start == kAt && c.offset > 0)
                    b.times.push_back({static_cast<int32_t>(c.offset), hostTime(c.after, kTempo, true, seconds)});
                return b;
            });
        EXPECT_TRUE(sameBits(clap, core));
        EXPECT_FALSE(silent(clap, kAt + c.offset, kFrames));
    }
}

// Stopped or in pre-roll, the output fades to silence within 5 ms (220 samples) and stays
// silent; a host that gives no transport at all gets the free-running own play, never silence.
TEST(ClapPlay, StopAndPreRollFadeOutAndNoTransportPlaysFreely) {
    constexpr uint32_t kFrames = kBlock * 30;
    constexpr uint32_t kStopAt = kBlock * 10 + 37;
    constexpr uint32_t kFade = 220;
    struct Case {
        const char* name;
        uint32_t flags;  // from kStopAt on
    };
    for (const Case& c : {Case{"stopped", kStopped}, Case{"pre-roll", kPlayingTransport | CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL}}) {
        SCOPED_TRACE(c.name);
        Started s({{seqsynth::kParamClock, kHostTransport}});
        const std::vector<float> out = s.synth.render(kFrames, kBlock, [&](uint32_t start, uint32_t n) {
            BlockInput b{songAt(0, 120, start, start > kStopAt ? c.flags : kPlayingTransport), {}};
            if (start <= kStopAt && kStopAt < start + n)
                b.events.push_back(TransportEvent{kStopAt - start, songAt(0, 120, kStopAt, c.flags)});
            return b;
        });
        EXPECT_FALSE(silent(out, kStopAt - kBlock, kStopAt));
        EXPECT_FALSE(silent(out, kStopAt, kStopAt + kFade / 2)) << "a fade, not a cut";
        EXPECT_TRUE(silent(out, kStopAt + kFade, kFrames));
    }
    for (double clock : {kHostTempo, kHostTransport}) {
        SCOPED_TRACE(clock);
        Started s({{seqsynth::kParamClock, clock}});
        EXPECT_TRUE(sameBits(s.synth.render(kFrames, kBlock), vstRender(kFrames, kBlock)));
    }
}

// ---- "Keys"

// Notes in CLAP's dialect and MIDI's reach the core as the keys they are: presses, releases
// (MIDI note-on of velocity 0 among them), all-notes-off, chokes; velocity is not used; notes of
// another event space are not keys.
TEST(ClapPlay, NotesInBothDialectsAreTheKeysTheyStandFor) {
    constexpr uint32_t kFrames = kBlock * 40;
    struct At {
        uint32_t sample;
        HostEvent clap;
        std::optional<TimedKey> key;  // none: not a key
    };
    const auto note = [](uint16_t type, int16_t key, double velocity = 0.8) { return NoteEvent{0, type, key, velocity}; };
    const auto midi = [](uint8_t a, uint8_t b, uint8_t c) { return MidiEvent{0, {a, b, c}}; };
    const auto key = [](KeyAction action, int32_t k) { return TimedKey{0, action, k}; };
    struct Case {
        const char* name;
        std::vector<At> events;
    };
    const Case kCases[] = {
        {"CLAP notes, the last key sounds",
         {{100, note(CLAP_EVENT_NOTE_ON, 72), key(KeyAction::kPress, 72)},
          {5000, note(CLAP_EVENT_NOTE_ON, 67, 0.0), key(KeyAction::kPress, 67)},
          {9000, note(CLAP_EVENT_NOTE_OFF, 67), key(KeyAction::kRelease, 67)},
          {13000, note(CLAP_EVENT_NOTE_OFF, 72), key(KeyAction::kRelease, 72)}}},
        {"MIDI notes on any channel",
         {{100, midi(0x90, 72, 100), key(KeyAction::kPress, 72)},
          {5000, midi(0x93, 55, 1), key(KeyAction::kPress, 55)},
          {9000, midi(0x90, 55, 0), key(KeyAction::kRelease, 55)},
          {13000, midi(0x80, 72, 64), key(KeyAction::kRelease, 72)},
          {14000, midi(0xe0, 0, 64), std::nullopt}}},
        {"all notes off and all sound off",
         {{100, midi(0x90, 48, 100), key(KeyAction::kPress, 48)},
          {200, midi(0x90, 84, 100), key(KeyAction::kPress, 84)},
          {7000, midi(0xb0, 123, 0), key(KeyAction::kReleaseAll, 0)},
          {9000, midi(0x90, 79, 100), key(KeyAction::kPress, 79)},
          {12000, midi(0xb5, 120, 0), key(KeyAction::kReleaseAll, 0)}}},
        {"chokes and a note-off for every key",
         {{100, note(CLAP_EVENT_NOTE_ON, 48), key(KeyAction::kPress, 48)},
          {200, note(CLAP_EVENT_NOTE_ON, 84), key(KeyAction::kPress, 84)},
          {7000, note(CLAP_EVENT_NOTE_CHOKE, 84), key(KeyAction::kReleaseAll, 0)},
          {9000, note(CLAP_EVENT_NOTE_ON, 79), key(KeyAction::kPress, 79)},
          {12000, note(CLAP_EVENT_NOTE_OFF, -1), key(KeyAction::kReleaseAll, 0)}}},
    };
    const std::vector<std::pair<int32_t, double>> settings = {{seqsynth::kParamKeys, kTranspose},
                                                              {seqsynth::kParamRoot, 60}};
    std::vector<float> untransposed;
    {
        Started s(settings);
        untransposed = s.synth.render(kFrames, kBlock);
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Started s(settings);
        const std::vector<float> clap = s.synth.render(kFrames, kBlock, [&](uint32_t start, uint32_t n) {
            BlockInput b;
            for (const At& e : c.events) {
                if (e.sample < start || e.sample >= start + n) continue;
                HostEvent event = e.clap;
                std::visit([&](auto& x) { x.time = e.sample - start; }, event);
                b.events.push_back(event);
            }
            return b;
        });
        const std::vector<float> core = coreRender(settings, kFrames, [&](uint32_t start, uint32_t n) {
            BlockCoreInput b;
            for (const At& e : c.events)
                if (e.key && e.sample >= start && e.sample < start + n)
                    b.keys.push_back({static_cast<int32_t>(e.sample - start), e.key->action, e.key->key});
            return b;
        });
        EXPECT_TRUE(sameBits(clap, core));
        EXPECT_FALSE(sameBits(clap, untransposed)) << "the keys were not heard";
    }
    // Notes of another event space are someone else's.
    Started s(settings);
    const std::vector<float> foreign = s.synth.render(kFrames, kBlock, [&](uint32_t start, uint32_t) {
        BlockInput b;
        if (start == 0) b.events.push_back(NoteEvent{10, CLAP_EVENT_NOTE_ON, 72, 1.0, 0, 7});
        return b;
    });
    EXPECT_TRUE(sameBits(foreign, untransposed));
}

// "Play while held": silent until a key is held, then the cycle from its first step; silent again
// (a 5 ms fade) when the last key goes.
TEST(ClapPlay, PlayWhileHeldGatesAndRestarts) {
    constexpr uint32_t kFrames = kBlock * 40;
    constexpr uint32_t kPress = 3000, kRelease = 15000;
    const std::vector<std::pair<int32_t, double>> settings = {{seqsynth::kParamKeys, kPlayWhileHeld}};
    Started s(settings);
    const std::vector<float> clap = s.synth.render(kFrames, kBlock, [&](uint32_t start, uint32_t n) {
        BlockInput b;
        if (start <= kPress && kPress < start + n) b.events.push_back(NoteEvent{kPress - start, CLAP_EVENT_NOTE_ON, 60});
        if (start <= kRelease && kRelease < start + n)
            b.events.push_back(NoteEvent{kRelease - start, CLAP_EVENT_NOTE_OFF, 60});
        return b;
    });
    // From the first sample: no key is held, so nothing sounded that would need a fade.
    EXPECT_TRUE(silent(clap, 0, kPress));
    EXPECT_FALSE(silent(clap, kPress, kRelease));
    EXPECT_TRUE(silent(clap, kRelease + 220, kFrames));
    const std::vector<float> core = coreRender(settings, kFrames, [&](uint32_t start, uint32_t n) {
        BlockCoreInput b;
        if (start <= kPress && kPress < start + n) b.keys.push_back({static_cast<int32_t>(kPress - start), KeyAction::kPress, 60});
        if (start <= kRelease && kRelease < start + n)
            b.keys.push_back({static_cast<int32_t>(kRelease - start), KeyAction::kRelease, 60});
        return b;
    });
    EXPECT_TRUE(sameBits(clap, core));
}

// ---- The state

// A state carries the three settings; one of the version before them loads with them at their
// defaults, whatever the instance had.
TEST(ClapPlay, StatesCarryThePlaySettingsAndOlderOnesLoadWithTheDefaults) {
    const std::vector<std::pair<int32_t, double>> settings = {
        {seqsynth::kParamClock, kHostTransport}, {seqsynth::kParamKeys, kPlayWhileHeld}, {seqsynth::kParamRoot, 47},
        {seqsynth::kParamBpm, 133}};
    std::vector<uint8_t> saved;
    {
        Started s(settings);
        saved = s.synth.save().value_or(std::vector<uint8_t>{});
    }
    TestHost host;
    Instance fresh(module(), host);
    ASSERT_TRUE(fresh.load(saved, 17));
    for (const auto& [index, value] : settings) EXPECT_EQ(fresh.value(idOfIndex(index)), value) << index;

    // Version 1: no play settings between the values and the program.
    ASSERT_GT(saved.size(), 276u);
    std::vector<uint8_t> older;
    for (size_t i = 0; i < saved.size(); ++i)
        if (i < 260 || i >= 276) older.push_back(saved[i]);
    ASSERT_EQ(older[4], 2);
    older[4] = 1;
    ASSERT_TRUE(fresh.load(older, 17));
    EXPECT_EQ(fresh.value(idOfIndex(seqsynth::kParamBpm)), 133.0);
    EXPECT_EQ(fresh.value(idOfIndex(seqsynth::kParamClock)), kOwn);
    EXPECT_EQ(fresh.value(idOfIndex(seqsynth::kParamKeys)), 0.0);
    EXPECT_EQ(fresh.value(idOfIndex(seqsynth::kParamRoot)), 60.0);
    // And it plays as before them: the settings' own sound.
    ASSERT_TRUE(fresh.activate());
    ASSERT_TRUE(fresh.startProcessing());
    EXPECT_TRUE(sameBits(fresh.render(kBlock * 20, kBlock, [](uint32_t s, uint32_t) { return BlockInput{songAt(0, 90, s), {}}; }),
                         vstRender(kBlock * 20, kBlock, vstBpm(133))));
}

}  // namespace
}  // namespace claptest
