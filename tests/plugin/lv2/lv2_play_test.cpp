// The host's time (time:Position objects) and the player's keys (MIDI events) through the LV2
// plug-in: each report and note means what the core's events mean (renders compared bit for bit
// with the core driven by those events), the defaults ignore both, and where the host's clock
// leads the sound is the VST 2 plug-in's at the host's tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/realtime_synth.h"
#include "tests/plugin/lv2/reference.h"

namespace {

using lv2test::Position;
using seqsynth::HostTime;
using seqsynth::KeyAction;
using seqsynth::TimedKey;

constexpr uint32_t kBlock = 256;
constexpr size_t kBlocks = 200;  // 1.16 s
constexpr float kClockOwn = 0.0f, kClockHostTempo = 1.0f, kClockHostTransport = 2.0f;
constexpr float kKeysTranspose = 1.0f, kKeysPlayWhileHeld = 2.0f;

// A report as the host writes it, and what it means to the core.
struct Report {
    size_t block;
    int64_t frame;  // within the block
    Position atom;
    HostTime meaning;
};

// A MIDI message, and the key it means (none: a message that is no key).
struct Note {
    size_t block;
    int64_t frame;
    std::vector<uint8_t> midi;
    std::optional<TimedKey> meaning;
};

struct Play {
    std::vector<lv2test::Value> values;  // settings, the play settings among them
    std::vector<Report> reports;
    std::vector<Note> notes;
};

lv2test::Value clock(float v) { return {"clock", v, seqsynth::kParamClock, v}; }
lv2test::Value keys(float v) { return {"keys", v, seqsynth::kParamKeys, v}; }
lv2test::Value bpm(float v) { return {"bpm", v, seqsynth::kParamBpm, v / 1000.0f}; }

struct Rendered {
    std::vector<float> out;
    std::vector<std::vector<int32_t>> steps;  // the play position the plug-in sent after each block, if any
};

Rendered lv2Play(const Play& play, size_t blocks = kBlocks) {
    lv2test::Instance plugin;
    Rendered r{std::vector<float>(blocks * kBlock), std::vector<std::vector<int32_t>>(blocks)};
    if (!plugin.ok()) return {};
    for (const auto& v : play.values) plugin.set(v.symbol, v.editor);
    for (size_t b = 0; b < blocks; ++b) {
        // Reports and notes in time order within the block, as a sequence holds them.
        std::multimap<int64_t, const void*> events;
        for (const Report& x : play.reports)
            if (x.block == b) events.emplace(x.frame, &x);
        for (const Note& x : play.notes)
            if (x.block == b) events.emplace(x.frame, &x);
        for (const auto& [frame, event] : events) {
            bool isReport = false;
            for (const Report& x : play.reports) isReport |= &x == event;
            if (isReport) plugin.position(frame, static_cast<const Report*>(event)->atom);
            else plugin.midi(frame, static_cast<const Note*>(event)->midi);
        }
        plugin.run(nullptr, r.out.data() + b * kBlock, kBlock);
        const std::vector<lv2test::Notice> positions = plugin.takePositions();
        if (!positions.empty()) r.steps[b] = positions.back().steps;
    }
    return r;
}

// The core itself, given what the reports and notes mean, in the same blocks.
std::vector<float> corePlay(const Play& play, size_t blocks = kBlocks) {
    seqsynth::RealtimeSynth core(44100.0);
    for (const auto& v : play.values) core.setParameter(v.index, v.stored);
    core.activate(44100.0);
    std::vector<float> out(blocks * kBlock);
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<seqsynth::TimedHostTime> times;
        std::vector<TimedKey> held;
        for (const Report& x : play.reports)
            if (x.block == b) times.push_back({static_cast<int32_t>(x.frame), x.meaning});
        for (const Note& x : play.notes)
            if (x.block == b && x.meaning) held.push_back(*x.meaning);
        core.process(nullptr, out.data() + b * kBlock, kBlock, seqsynth::BlockEvents{{}, times, held});
    }
    return out;
}

std::vector<float> vst2(const std::vector<lv2test::Value>& values, size_t blocks = kBlocks) {
    lv2test::Setting setting{"", {}};
    for (const auto& v : values)
        if (!seqsynth::isPlaySetting(v.index)) setting.values.push_back(v);
    return lv2test::vstRender(setting, "", {}, blocks * kBlock, kBlock);
}

Position ardour(double bar, double barBeat, double bpmValue, double frame, double speed = 1.0) {
    return Position{.type = Position::Type::kFloat,
                    .speed = speed,
                    .bar = bar,
                    .barBeat = std::round(barBeat * 1920.0) / 1920.0,  // as Ardour rounds it
                    .beatUnit = 4,
                    .beatsPerBar = 4,
                    .beatsPerMinute = bpmValue,
                    .frame = frame};
}

HostTime meaning(std::optional<double> tempo, std::optional<double> position, std::optional<bool> playing,
                 std::optional<int64_t> frame = std::nullopt) {
    HostTime t;
    t.tempo = tempo;
    t.position = position;
    t.playing = playing;
    t.frame = frame;
    return t;
}

// Ardour's reports of a steady song from frame 0: one at the start of every block.
std::vector<Report> steadySong(double tempo, size_t blocks = kBlocks) {
    std::vector<Report> reports;
    for (size_t b = 0; b < blocks; ++b) {
        const double frame = static_cast<double>(b * kBlock);
        const double beats = frame / 44100.0 * tempo / 60.0;
        Position p = ardour(std::floor(beats / 4.0), std::fmod(beats, 4.0), tempo, frame);
        reports.push_back({b, 0, p, meaning(tempo, *p.bar * 4.0 + *p.barBeat, true, static_cast<int64_t>(frame))});
    }
    return reports;
}

TEST(Lv2Play, EachReportAndNoteMeansWhatTheCoresEventsMean) {
    auto typed = [](Position::Type type) {
        return Position{.type = type, .speed = 1, .bar = 2, .barBeat = 3, .beatUnit = 4, .beatsPerBar = 4,
                        .beatsPerMinute = 97, .frame = 512};
    };
    // 6/8 at 180 eighths a minute: 90 quarter notes.
    const Position eighths{.speed = 1, .bar = 2, .barBeat = 3, .beatUnit = 8, .beatsPerBar = 6, .beatsPerMinute = 180};
    const Position laterBar{.bar = 3, .barBeat = 0};  // the meter left out: the earlier report's
    const Position beatOnly{.speed = 1, .beat = 10, .beatsPerMinute = 120};
    const Position tempoOnly{.beatsPerMinute = 140};

    struct Case {
        const char* name;
        Play play;
    };
    const Case kCases[] = {
        {"a tempo, and a change inside a block",
         {{clock(kClockHostTempo)},
          {{0, 0, typed(Position::Type::kDouble), meaning(97, 11, true, 512)}, {10, 100, tempoOnly, meaning(140, {}, {})}},
          {}}},
        {"Int", {{clock(kClockHostTransport)}, {{3, 7, typed(Position::Type::kInt), meaning(97, 11, true, 512)}}, {}}},
        {"Long", {{clock(kClockHostTransport)}, {{3, 7, typed(Position::Type::kLong), meaning(97, 11, true, 512)}}, {}}},
        {"Float", {{clock(kClockHostTransport)}, {{3, 7, typed(Position::Type::kFloat), meaning(97, 11, true, 512)}}, {}}},
        {"beats of eighth notes, and a bar whose meter an earlier report gave",
         {{clock(kClockHostTransport)},
          {{0, 0, eighths, meaning(90, 7.5, true)}, {40, 9, laterBar, meaning({}, 9, {})}},
          {}}},
        {"time:beat without a bar", {{clock(kClockHostTransport)}, {{5, 3, beatOnly, meaning(120, 10, true)}}, {}}},
        {"a steady song from 0 that stops",
         {{clock(kClockHostTransport)}, [] {
              std::vector<Report> song = steadySong(97, 60);
              song.push_back({60, 50, Position{.speed = 0}, meaning({}, {}, false)});
              return song;
          }(),
          {}}},
        {"keys: press, a release as note-on of velocity 0, note-off, all notes off",
         {{keys(kKeysTranspose), {"root", 48.0f, seqsynth::kParamRoot, 48.0f}},
          {},
          {{2, 30, {0x90, 60, 100}, TimedKey{30, KeyAction::kPress, 60}},
           {4, 0, {0x91, 67, 1}, TimedKey{0, KeyAction::kPress, 67}},
           {6, 255, {0x91, 67, 0}, TimedKey{255, KeyAction::kRelease, 67}},
           {8, 10, {0x90, 72, 64}, TimedKey{10, KeyAction::kPress, 72}},
           {9, 11, {0xe0, 0, 64}, std::nullopt},  // pitch bend: no key
           {10, 12, {0x80, 72, 0}, TimedKey{12, KeyAction::kRelease, 72}},
           {12, 20, {0x90, 50, 90}, TimedKey{20, KeyAction::kPress, 50}},
           {14, 21, {0xb0, 123, 0}, TimedKey{21, KeyAction::kReleaseAll, 0}}}}},
        {"play while held: silent, then a key starts the cycle",
         {{keys(kKeysPlayWhileHeld)},
          {},
          {{20, 100, {0x90, 64, 100}, TimedKey{100, KeyAction::kPress, 64}},
           {120, 0, {0x80, 64, 0}, TimedKey{0, KeyAction::kRelease, 64}}}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Rendered lv2 = lv2Play(c.play);
        ASSERT_FALSE(lv2.out.empty());
        EXPECT_EQ(lv2test::firstDifference(lv2.out, corePlay(c.play)), -1);
        // Against the defaults' render: each case does change the sound.
        EXPECT_NE(lv2test::firstDifference(lv2.out, vst2({})), -1) << "the events changed nothing";
    }
}

TEST(Lv2Play, WhereTheHostsClockLeadsItSoundsAsVst2AtTheHostsTempo) {
    const Position eighths{.beatUnit = 8, .beatsPerMinute = 194};  // eighth notes: 97 quarter notes a minute
    struct Case {
        const char* name;
        Play play;
        std::vector<lv2test::Value> vst2;
    };
    const Case kCases[] = {
        // The defaults hear neither the host's time nor the keys: today's sound, bit for bit.
        {"defaults",
         {{}, steadySong(97), {{3, 0, {0x90, 72, 100}, {}}, {9, 5, {0x80, 72, 0}, {}}}},
         {}},
        {"host tempo", {{clock(kClockHostTempo)}, {{0, 0, eighths, {}}}, {}}, {bpm(97)}},
        {"host transport from 0 at a steady tempo", {{clock(kClockHostTransport)}, steadySong(97), {}}, {bpm(97)}},
        {"host transport from a host that never reports", {{clock(kClockHostTransport), bpm(131)}, {}, {}},
         {bpm(131)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lv2test::firstDifference(lv2Play(c.play).out, vst2(c.vst2)), -1);
    }
}

// A start, a locate and a loop jump land on the host's bar: at a bar's start every sequencer
// is at its first step (one measure a cycle, the default). Stopped, silence within 5 ms.
TEST(Lv2Play, TheStepsFollowTheHostsBarsAndStoppedItIsSilent) {
    const double kTempo = 97.0;
    const double samplesPerBar = 4.0 * 60.0 / kTempo * 44100.0;
    Play play{{clock(kClockHostTransport)}, {}, {}};
    // Rolls from bar 3, beat 2 (bars counted from 0); located to bar 7; looped back to bar 0 at a
    // block's start; stopped.
    auto at = [&](size_t block, double bar, double beat, double frame, double speed = 1.0) {
        play.reports.push_back({block, 0, ardour(bar, beat, kTempo, frame, speed), {}});
    };
    constexpr size_t kSong = 600;
    at(0, 3, 2, 0);
    at(300, 7, 0, 700000);
    at(400, 0, 0, 900000);
    at(500, 0, 0, 900000 + 100 * kBlock, 0.0);
    const Rendered r = lv2Play(play, kSong);
    // The bar that begins two beats after the start, inside a block; the locate and the loop at
    // a block's start. The plug-in tells the UI where the steps are after each of those blocks.
    const size_t firstBar = static_cast<size_t>(samplesPerBar / 2.0) / kBlock;
    for (size_t b : {firstBar, size_t{300}, size_t{400}}) {
        SCOPED_TRACE(b);
        ASSERT_FALSE(r.steps[b].empty()) << "no play position after a jump";
        EXPECT_EQ(r.steps[b], (std::vector<int32_t>{0, 0, 0}));
    }
    EXPECT_TRUE(r.steps[firstBar - 1].empty() || r.steps[firstBar - 1] != (std::vector<int32_t>{0, 0, 0}))
        << "the steps were at the start already";
    // Stopped: a fade of at most 5 ms (221 samples), then nothing at all.
    const size_t stop = 500 * kBlock;
    bool sounding = false;
    for (size_t i = stop - kBlock; i < stop; ++i) sounding |= r.out[i] != 0.0f;
    EXPECT_TRUE(sounding);
    for (size_t i = stop + 221; i < r.out.size(); ++i) ASSERT_EQ(r.out[i], 0.0f) << "at " << i - stop;
}

}  // namespace
