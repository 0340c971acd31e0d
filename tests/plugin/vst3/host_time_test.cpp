// The host's time (ProcessContext) and the player's keys (note events) through the play settings
// "Clock", "Keys" and "Root": at their defaults nothing changes; the host's tempo and transport
// play as the VST 2 plug-in plays at that tempo; what the host says reaches the core as the same
// timed events LV2 and CLAP give it, at their samples.
#include <optional>

#include "engine/synth.h"
#include "tests/plugin/vst3/vst3_fixture.h"

namespace vst3test {
namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kBlocks = 60;

struct Transport {
    double tempo;
    bool playing = true;
    double startQuarters = 0.0;
};

v3_process_context contextAt(const Transport& t, int64_t sample, double rate = 44100.0) {
    v3_process_context c{};
    c.state = V3_PROCESS_CTX_TEMPO_VALID | V3_PROCESS_CTX_PROJECT_TIME_VALID | (t.playing ? V3_PROCESS_CTX_PLAYING : 0);
    c.sample_rate = rate;
    c.bpm = t.tempo;
    c.project_time_in_samples = t.playing ? sample : 0;
    c.project_time_quarters = t.startQuarters + (t.playing ? static_cast<double>(sample) * t.tempo / 60.0 / rate : 0.0);
    return c;
}

v3_event note(int32_t offset, int16_t pitch, float velocity, bool on = true) {
    v3_event e{};
    e.sample_offset = offset;
    e.type = on ? V3_EVENT_NOTE_ON : V3_EVENT_NOTE_OFF;
    if (on) {
        e.note_on.pitch = pitch;
        e.note_on.velocity = velocity;
    } else {
        e.note_off.pitch = pitch;
        e.note_off.velocity = velocity;
    }
    return e;
}

using EventsOf = std::function<std::vector<v3_event>(int32_t block)>;
using PointsOf = std::function<std::vector<Point>(int32_t block)>;
using KeysOf = std::function<std::vector<seqsynth::TimedKey>(int32_t block)>;

// Blocks of kBlock with the settings in the first, the context of `transport` (none: no
// context), and the events and further points of each block from `eventsOf` and `pointsOf`.
std::vector<float> play(const std::vector<Setting>& settings, const std::optional<Transport>& transport,
                        const EventsOf& eventsOf = {}, const PointsOf& pointsOf = {}) {
    Instance synth(module());
    EXPECT_TRUE(synth.start());
    std::vector<Point> first;
    for (const Setting& s : settings) first.push_back(pointOf(synth, s));
    std::vector<float> out(kBlock * kBlocks), right(out.size());
    for (int32_t b = 0; b < kBlocks; ++b) {
        v3_process_context ctx{};
        if (transport) ctx = contextAt(*transport, static_cast<int64_t>(b) * kBlock);
        std::vector<Point> points = b == 0 ? first : std::vector<Point>{};
        if (pointsOf)
            for (const Point& p : pointsOf(b)) points.push_back(p);
        synth.process(nullptr, {out.data() + b * kBlock, right.data() + b * kBlock}, kBlock, points,
                      eventsOf ? eventsOf(b) : std::vector<v3_event>{}, transport ? &ctx : nullptr);
    }
    return out;
}

using ChangesOf = std::function<std::vector<seqsynth::TimedChange>(int32_t block)>;

// The core itself, given the settings, the host's time and the keys and changes of each block.
std::vector<float> corePlay(const std::vector<Setting>& settings, const Transport& transport, const KeysOf& keysOf,
                            const ChangesOf& changesOf = {}) {
    seqsynth::Synth core;
    for (const Setting& s : settings) core.setParameter(s.index, seqsynth::toStored(s.index, s.value));
    std::vector<float> out(kBlock * kBlocks);
    for (int32_t b = 0; b < kBlocks; ++b) {
        const v3_process_context ctx = contextAt(transport, static_cast<int64_t>(b) * kBlock);
        seqsynth::TimedHostTime time{0, {ctx.bpm, ctx.project_time_quarters, true, ctx.project_time_in_samples}};
        const std::vector<seqsynth::TimedKey> keys = keysOf ? keysOf(b) : std::vector<seqsynth::TimedKey>{};
        const std::vector<seqsynth::TimedChange> changes =
            changesOf ? changesOf(b) : std::vector<seqsynth::TimedChange>{};
        core.processEvents(nullptr, out.data() + b * kBlock, kBlock, seqsynth::BlockEvents{changes, std::span(&time, 1), keys});
    }
    return out;
}

const Setting kHostTempo{seqsynth::kParamClock, 1}, kHostTransport{seqsynth::kParamClock, 2},
    kTranspose{seqsynth::kParamKeys, 1}, kWhileHeld{seqsynth::kParamKeys, 2};

std::vector<v3_event> someNotes(int32_t block) {
    if (block == 3) return {note(100, 72, 0.8f)};
    if (block == 9) return {note(7, 72, 0.0f, false)};
    return {};
}

TEST(Vst3HostTime, AtTheDefaultsTheHostsTimeAndKeysChangeNothing) {
    EXPECT_TRUE(sameBits(play({}, Transport{90.0}, someNotes), vstRender(kBlock * kBlocks, kBlock)));
}

// The host's tempo T plays as the BPM setting at T; with the transport too, from 0 at a steady
// tempo; a host with no context at all is free-running.
TEST(Vst3HostTime, TheHostsTempoAndTransportPlayAsTheBpmSetting) {
    struct Case {
        const char* name;
        Setting clock;
        std::optional<Transport> transport;
        double expectedBpm;
    };
    const Case kCases[] = {{"host tempo", kHostTempo, Transport{150.0}, 150.0},
                           {"host transport from 0", kHostTransport, Transport{100.0}, 100.0},
                           {"no context", kHostTransport, std::nullopt, 120.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameBits(play({c.clock}, c.transport),
                             vstRender(kBlock * kBlocks, kBlock, {vstChangeOf({seqsynth::kParamBpm, c.expectedBpm})})));
    }
}

TEST(Vst3HostTime, AStoppedTransportFadesToSilenceWithin5Ms) {
    const std::vector<float> out = play({kHostTransport}, Transport{120.0, false});
    const size_t fade = 44100 * 5 / 1000 + 1;
    for (size_t i = fade; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}

// What the host says reaches the core as the timed events the other formats give it: a start
// mid-song, the keys at their samples (a note-on of velocity 0 releasing), against the core fed
// those events itself.
TEST(Vst3HostTime, ContextAndNotesReachTheCoreAtTheirSamples) {
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        Transport transport;
        EventsOf notes;
        KeysOf keys;
    };
    using seqsynth::KeyAction;
    const Case kCases[] = {
        {"a start mid-song", {kHostTransport}, Transport{120.0, true, 9.5}, {}, {}},
        {"transpose, last key wins, release",
         {kTranspose},
         Transport{120.0},
         [](int32_t b) -> std::vector<v3_event> {
             if (b == 2) return {note(10, 72, 1.0f), note(300, 64, 0.5f)};
             if (b == 5) return {note(200, 64, 0.0f)};  // velocity 0: released, 72 plays again
             if (b == 8) return {note(1, 72, 0.3f, false)};
             return {};
         },
         [](int32_t b) -> std::vector<seqsynth::TimedKey> {
             if (b == 2) return {{10, KeyAction::kPress, 72}, {300, KeyAction::kPress, 64}};
             if (b == 5) return {{200, KeyAction::kRelease, 64}};
             if (b == 8) return {{1, KeyAction::kRelease, 72}};
             return {};
         }},
        {"play while held, root 48",
         {kWhileHeld, {seqsynth::kParamRoot, 48}},
         Transport{120.0},
         [](int32_t b) -> std::vector<v3_event> { return b == 4 ? std::vector{note(511, 55, 1.0f)} : std::vector<v3_event>{}; },
         [](int32_t b) -> std::vector<seqsynth::TimedKey> {
             return b == 4 ? std::vector<seqsynth::TimedKey>{{511, KeyAction::kPress, 55}} : std::vector<seqsynth::TimedKey>{};
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> out = play(c.settings, c.transport, c.notes);
        EXPECT_TRUE(sameBits(out, corePlay(c.settings, c.transport, c.keys)));
        EXPECT_FALSE(sameBits(out, vstRender(kBlock * kBlocks, kBlock))) << "the case changes nothing";
    }
}

// The host's all-notes-off and all-sound-off controllers, on any channel of the keys' bus, come
// as points of the parameter IMidiMapping names for them; each releases every key held at its
// sample, as the core's release of all does.
TEST(Vst3HostTime, AllNotesOffReleasesEveryKeyAtItsSample) {
    Instance synth(module());
    v3_midi_mapping** mapping = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(synth.controller(), v3_midi_mapping_iid, &mapping), V3_OK);
    const uint32_t allOff = idOf("allnotesoff");
    struct Assignment {
        int32_t bus;
        int16_t channel, controller;
        bool mapped;
    };
    std::vector<Assignment> assignments = {{0, 0, 121, false}, {0, 0, 7, false}, {1, 0, 123, false},
                                           {0, 16, 123, false}, {0, -1, 120, false}};
    for (int16_t channel = 0; channel < 16; ++channel)
        for (int16_t controller : {int16_t{120}, int16_t{123}}) assignments.push_back({0, channel, controller, true});
    for (const Assignment& a : assignments) {
        SCOPED_TRACE(testing::Message() << a.bus << "/" << a.channel << "/" << a.controller);
        v3_param_id id = 0;
        const v3_result r = v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, a.bus, a.channel, a.controller, &id);
        EXPECT_EQ(r == V3_OK, a.mapped);
        EXPECT_EQ(id, a.mapped ? allOff : 0u);
    }
    v3_cpp_obj_unref(mapping);

    // The points carry the controller's value: 0 as all-notes-off sends it, or any other.
    using seqsynth::KeyAction;
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        EventsOf notes;
        PointsOf points;
        KeysOf keys;
        ChangesOf changes;
        int32_t silentFrom;  // -1: not silent
    };
    const Case kCases[] = {
        {"transpose, two keys held, released mid-block",
         {kTranspose},
         [](int32_t b) { return b == 2 ? std::vector{note(10, 72, 1.0f), note(300, 64, 0.5f)} : std::vector<v3_event>{}; },
         [&](int32_t b) { return b == 6 ? std::vector{Point{123, allOff, 0.0}} : std::vector<Point>{}; },
         [](int32_t b) -> std::vector<seqsynth::TimedKey> {
             if (b == 2) return {{10, KeyAction::kPress, 72}, {300, KeyAction::kPress, 64}};
             if (b == 6) return {{123, KeyAction::kReleaseAll, 0}};
             return {};
         },
         {},
         -1},
        {"play while held, released at the block's last sample, then silent",
         {kWhileHeld},
         [](int32_t b) { return b == 1 ? std::vector{note(0, 67, 1.0f)} : std::vector<v3_event>{}; },
         [&](int32_t b) { return b == 7 ? std::vector{Point{511, allOff, 1.0}} : std::vector<Point>{}; },
         [](int32_t b) -> std::vector<seqsynth::TimedKey> {
             if (b == 1) return {{0, KeyAction::kPress, 67}};
             if (b == 7) return {{511, KeyAction::kReleaseAll, 0}};
             return {};
         },
         {},
         7 * kBlock + 511},
        {"a key pressed at the release's sample holds, also among other points",
         {kWhileHeld},
         [](int32_t b) {
             if (b == 1) return std::vector{note(5, 60, 1.0f)};
             return b == 4 ? std::vector{note(40, 67, 1.0f), note(90, 60, 0.0f, false)} : std::vector<v3_event>{};
         },
         [&](int32_t b) {
             return b == 4 ? std::vector{Point{20, idOf("volume"), 0.5}, Point{40, allOff, 0.0}} : std::vector<Point>{};
         },
         [](int32_t b) -> std::vector<seqsynth::TimedKey> {
             if (b == 1) return {{5, KeyAction::kPress, 60}};
             if (b == 4) return {{40, KeyAction::kReleaseAll, 0}, {40, KeyAction::kPress, 67}, {90, KeyAction::kRelease, 60}};
             return {};
         },
         [](int32_t b) {
             return b == 4 ? std::vector{seqsynth::TimedChange{20, seqsynth::kParamVolume, 0.5f}}
                           : std::vector<seqsynth::TimedChange>{};
         },
         -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> out = play(c.settings, Transport{120.0}, c.notes, c.points);
        EXPECT_TRUE(sameBits(out, corePlay(c.settings, Transport{120.0}, c.keys, c.changes)));
        EXPECT_FALSE(sameBits(out, play(c.settings, Transport{120.0}, c.notes))) << "the release changes nothing";
        if (c.silentFrom >= 0) {
            const size_t fade = 44100 * 5 / 1000 + 1;
            for (size_t i = static_cast<size_t>(c.silentFrom) + fade; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
        }
    }
}

}  // namespace
}  // namespace vst3test
