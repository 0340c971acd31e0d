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

// Blocks of kBlock with the settings in the first, the context of `transport` (none: no
// context), and the events of each block from `eventsOf`.
std::vector<float> play(const std::vector<Setting>& settings, const std::optional<Transport>& transport,
                        const std::function<std::vector<v3_event>(int32_t block)>& eventsOf = {}) {
    Instance synth(module());
    EXPECT_TRUE(synth.start());
    std::vector<Point> points;
    for (const Setting& s : settings) points.push_back(pointOf(synth, s));
    std::vector<float> out(kBlock * kBlocks), right(out.size());
    for (int32_t b = 0; b < kBlocks; ++b) {
        v3_process_context ctx{};
        if (transport) ctx = contextAt(*transport, static_cast<int64_t>(b) * kBlock);
        synth.process(nullptr, {out.data() + b * kBlock, right.data() + b * kBlock}, kBlock,
                      b == 0 ? points : std::vector<Point>{}, eventsOf ? eventsOf(b) : std::vector<v3_event>{},
                      transport ? &ctx : nullptr);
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
        std::function<std::vector<v3_event>(int32_t)> notes;
        std::function<std::vector<seqsynth::TimedKey>(int32_t)> keys;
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
        seqsynth::Synth core;
        for (const Setting& s : c.settings) core.setParameter(s.index, seqsynth::toStored(s.index, s.value));
        std::vector<float> expected(out.size());
        for (int32_t b = 0; b < kBlocks; ++b) {
            const v3_process_context ctx = contextAt(c.transport, static_cast<int64_t>(b) * kBlock);
            seqsynth::TimedHostTime time{0, {ctx.bpm, ctx.project_time_quarters, true, ctx.project_time_in_samples}};
            const std::vector<seqsynth::TimedKey> keys = c.keys ? c.keys(b) : std::vector<seqsynth::TimedKey>{};
            core.processEvents(nullptr, expected.data() + b * kBlock, kBlock,
                               seqsynth::BlockEvents{{}, std::span(&time, 1), keys});
        }
        EXPECT_TRUE(sameBits(out, expected));
        EXPECT_FALSE(sameBits(out, vstRender(kBlock * kBlocks, kBlock))) << "the case changes nothing";
    }
}

}  // namespace
}  // namespace vst3test
