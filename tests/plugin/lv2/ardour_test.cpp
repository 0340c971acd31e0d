// seqsynth.lv2 in headless Ardour (ardour*-lua on its Dummy backend, the plug-in found by URI on
// LV2_PATH): an export equals the VST 2 plug-in's render bit for bit once aligned, and a session
// saved with a wave file plays it again when a new process reloads it, also once the session and
// the file have moved together.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/realtime_synth.h"
#include "tests/host/tool_runner.h"
#include "tests/plugin/lv2/reference.h"
#include "tests/support/ardour_lua.h"
#include "tests/support/sound_file.h"

namespace {

namespace fs = std::filesystem;
using lv2test::Setting;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr size_t kExportFrames = kRate * 3;
// Ardour runs the plug-in for a few seconds before an export starts (here 2 to 3.1 s, longer on
// a busy machine); the reference covers that with room to spare.
constexpr size_t kReferenceFrames = kRate * 30;

// Where the export starts in the reference: the first offset at which every sample matches bit
// for bit. Failing that, the offset whose first stretch comes closest, for the report.
struct Alignment {
    std::optional<size_t> exact;
    size_t closest = 0;
    double closestDifference = INFINITY;  // largest difference over the whole export at `closest`
};

Alignment align(const std::vector<float>& reference, const std::vector<float>& exported) {
    Alignment a;
    if (exported.empty() || exported.size() > reference.size()) return a;
    constexpr size_t kProbe = 512;
    double bestProbe = INFINITY;
    for (size_t k = 0; k + exported.size() <= reference.size(); ++k) {
        size_t i = 0;
        while (i < exported.size() && std::bit_cast<uint32_t>(reference[k + i]) == std::bit_cast<uint32_t>(exported[i]))
            ++i;
        if (i == exported.size()) {
            a.exact = k;
            a.closest = k;
            a.closestDifference = 0.0;
            return a;
        }
        double probe = 0.0;
        for (size_t j = 0; j < std::min(kProbe, exported.size()); ++j)
            probe = std::max(probe, std::fabs(static_cast<double>(reference[k + j]) - exported[j]));
        if (probe < bestProbe) {
            bestProbe = probe;
            a.closest = k;
        }
    }
    a.closestDifference = 0.0;
    for (size_t j = 0; j < exported.size(); ++j)
        a.closestDifference =
            std::max(a.closestDifference, std::fabs(static_cast<double>(reference[a.closest + j]) - exported[j]));
    return a;
}

using testsupport::luaQuoted;

std::string backendLua() { return testsupport::ardourBackendLua(kRate, kBlock); }

// A new session with a mono bus, seqsynth's output reaching the master's first channel as it is.
// `configure` runs on the processor `p` before it is inserted: set after, ports and presets would
// reach an instance that is already running, at whichever block the script gets to them.
std::string newSessionLua(const fs::path& session, const std::string& configure) {
    return backendLua() +
           "local s = create_session(" + luaQuoted(session.string()) + ", \"synth\", " + std::to_string(kRate) + ")\n"
           "assert(s, 'no session')\n"
           "local routes = s:new_audio_route(1, 1, nil, 1, \"Synth\", ARDOUR.PresentationInfo.Flag.AudioBus,"
           " ARDOUR.PresentationInfo.max_order)\n"
           "local p = ARDOUR.LuaAPI.new_plugin(s, \"urn:seqsynth:synth\", ARDOUR.PluginType.LV2, \"\")\n"
           "assert(not p:isnil(), 'seqsynth.lv2 not found')\n" +
           configure +
           "assert(routes:front():add_processor_by_index(p, 0, nil, true) == 0, 'plug-in not added')\n"
           "assert(p:to_insert():get_count() == 1, 'more than one instance')\n";
}

std::string loadSessionLua(const fs::path& session) {
    return backendLua() +
           "local s = load_session(" + luaQuoted(session.string()) + ", \"synth\")\n"
           "assert(s, 'session not loaded')\n";
}

// Last in every script: ardour*-lua's heap goes bad now and then within moments after an export
// (with any plug-in or none), so nothing that matters comes after it.
std::string exportLua(const fs::path& folder, const std::string& name) {
    return testsupport::ardourExportLua(folder, name, kExportFrames) + "print('export done')\n";
}

class ArdourLv2 : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef SEQSYNTH_SANITIZED
        GTEST_SKIP() << "a sanitized module cannot load into Ardour";
#endif
        const auto lua = testsupport::findArdourLua();
        if (!lua) GTEST_SKIP() << "Ardour's headless Lua tool (ardour*-lua) is not installed";
        lua_ = *lua;
        dir_ = lv2test::tempDir("lv2-ardour");
        ASSERT_FALSE(dir_.empty());
        lv2Path_ = dir_ / "lv2";
        fs::create_directories(lv2Path_);
        fs::create_symlink(SEQSYNTH_LV2_BUNDLE, lv2Path_ / "seqsynth.lv2");
        testsupport::writeFloatWavExportPreset(dir_ / "home");
        fs::create_directories(dir_ / "export");
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
    }

    testsupport::ArdourRun runLua(const std::string& name, const std::string& script,
                              const std::function<void()>& prepare = {}) {
        return testsupport::runArdourLua(lua_, dir_, name, script, dir_ / "home", lv2Path_, prepare);
    }

    fs::path exportPath(const std::string& name) const { return dir_ / "export" / (name + ".wav"); }

    // The export against the reference: aligned, and equal bit for bit.
    void expectExportEquals(const std::string& name, const std::vector<float>& reference) {
        SCOPED_TRACE(name);
        const std::vector<float> exported = testsupport::firstChannel(exportPath(name).string());
        ASSERT_EQ(exported.size(), kExportFrames);
        ASSERT_GT(lv2test::peak(exported), 0.01) << "the export is silent";
        const Alignment a = align(reference, exported);
        std::printf("%s: export starts %zu samples (%.2f s) into the reference; largest difference %g\n",
                    name.c_str(), a.closest, static_cast<double>(a.closest) / kRate, a.closestDifference);
        EXPECT_TRUE(a.exact) << "no offset matches bit for bit; closest at " << a.closest << " differs by up to "
                             << a.closestDifference;
    }

    std::string lua_;
    fs::path dir_, lv2Path_;
};

// Ports set by index among the control ports (parameter i is control port i), in editor units.
std::string setPortsLua(const Setting& setting) {
    std::string lua;
    for (const auto& v : setting.values) {
        char value[32];
        std::snprintf(value, sizeof value, "%.9g", static_cast<double>(v.editor));  // the float, exactly
        lua += "assert(ARDOUR.LuaAPI.set_processor_param(p, " + std::to_string(v.index) + ", " + value +
               "), 'cannot set " + v.symbol + "')\n";
    }
    return lua;
}

TEST_F(ArdourLv2, ExportEqualsTheVst2RenderOfTheSameSettings) {
    // Hard sync through every operator step, a faster tempo, sequence A's clock and one of its notes.
    Setting setting{"ardour", lv2test::allCombs(9.0f)};
    setting.values.insert(setting.values.end(),
                          {{"seqsync", 1.0f, 47, 1.0f}, {"seqbsqsa", 0.2f, 41, 0.2f}, {"seqbfrmu", 0.9f, 46, 0.9f},
                           {"seqbpm", 0.02f, 39, 0.02f}, {"bpm", 150.0f, 48, 0.15f}, {"seqaclks", 5.0f, 33, 0.05f},
                           {"notea1", 40.0f, 1, 0.4f}});
    const testsupport::ArdourRun run =
        runLua("export", newSessionLua(dir_ / "session", setPortsLua(setting)) + exportLua(dir_ / "export", "ports"),
               [&] { fs::remove_all(dir_ / "session"); });
    ASSERT_TRUE(run.finished) << run.result.out << run.result.err;

    const std::vector<float> reference = lv2test::vstRender(setting, "", {}, kReferenceFrames, kBlock);
    ASSERT_EQ(reference.size(), kReferenceFrames);
    const std::vector<float> defaults = lv2test::vstRender({"default", {}}, "", {}, kReferenceFrames, kBlock);
    ASSERT_NE(lv2test::firstDifference(reference, defaults), -1) << "the settings change nothing";
    expectExportEquals("ports", reference);
}

// A user preset beside the plug-in's bundle: port values and the wave file, as a preset saved with
// a file holds them. Loading it is Ardour's own way to hand the plug-in a file property.
void writeWavePreset(const fs::path& lv2Path, const Setting& setting, const std::string& wave) {
    const fs::path bundle = lv2Path / "seqsynth-test-presets.lv2";
    fs::create_directories(bundle);
    const std::string prefixes =
        "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    std::ofstream(bundle / "manifest.ttl")
        << prefixes << "<urn:seqsynth-test:wave> a pset:Preset ; lv2:appliesTo <urn:seqsynth:synth> ;"
        << " rdfs:seeAlso <wave.ttl> .\n";
    std::ofstream preset(bundle / "wave.ttl");
    preset << std::setprecision(9);  // each value the float it is, exactly
    preset << prefixes << "<urn:seqsynth-test:wave> a pset:Preset ; lv2:appliesTo <urn:seqsynth:synth> ;\n"
           << "    rdfs:label \"Test wave\" ;\n    lv2:port ";
    for (size_t i = 0; i < setting.values.size(); ++i)
        preset << (i ? " , " : "") << "[ lv2:symbol \"" << setting.values[i].symbol << "\" ; pset:value "
               << setting.values[i].editor << " ]";
    preset << " ;\n    state:state [ <urn:seqsynth:synth#wave> \"" << wave << "\"^^atom:Path ] .\n";
}

const char* kLoadWavePresetLua =
    "local plugin = p:to_insert():plugin(0)\n"
    "local preset = plugin:preset_by_label(\"Test wave\")\n"
    "assert(preset and preset.valid, 'the test preset is not listed')\n"
    "assert(plugin:load_preset(preset), 'the test preset does not load')\n";

TEST_F(ArdourLv2, SessionSavedWithAWaveFilePlaysItWhenReloadedAndWhenMoved) {
    // Oscillator B's table alone, so the built-in sine in place of the file changes every sample.
    Setting setting{"wave", lv2test::allCombs(9.0f)};
    setting.values.push_back({"seqbsqsa", 0.0f, 41, 0.0f});
    setting.waveFile = true;
    // The file and the session side by side in one folder, which is later moved as a whole.
    const fs::path project = dir_ / "project";
    fs::create_directories(project);
    const std::string wave = lv2test::writeTestWave((project / "table.wav").string());
    writeWavePreset(lv2Path_, setting, wave);

    const fs::path session = project / "session";
    const testsupport::ArdourRun created =
        runLua("create",
               newSessionLua(session, kLoadWavePresetLua) +
                   "assert(s:save_state(\"\", false, false, false, false, false) == 0, 'session not saved')\n" +
                   exportLua(dir_ / "export", "original"),
               [&] { fs::remove_all(session); });
    ASSERT_TRUE(created.finished) << created.result.out << created.result.err;
    ASSERT_TRUE(fs::exists(wave)) << "saving the session removed the wave file";
    bool saved = false;
    for (const auto& entry : fs::recursive_directory_iterator(session / "plugins"))
        if (entry.path().filename() == "state.ttl")
            saved |= testtool::readAll(entry.path().string()).find("urn:seqsynth:synth#wave") != std::string::npos;
    EXPECT_TRUE(saved) << "no saved plug-in state names the wave file";

    const testsupport::ArdourRun reloaded =
        runLua("reload", loadSessionLua(session) + exportLua(dir_ / "export", "reloaded"));
    ASSERT_TRUE(reloaded.finished) << reloaded.result.out << reloaded.result.err;

    // Moved elsewhere, the file's first path is gone: only links relative to the session's own
    // folder (into externals/ and on to the file) can still find it.
    const fs::path movedProject = dir_ / "elsewhere/deeper/project";
    fs::create_directories(movedProject.parent_path());
    fs::rename(project, movedProject);
    ASSERT_FALSE(fs::exists(wave));
    const testsupport::ArdourRun fromMoved =
        runLua("moved", loadSessionLua(movedProject / "session") + exportLua(dir_ / "export", "moved"));
    ASSERT_TRUE(fromMoved.finished) << fromMoved.result.out << fromMoved.result.err;

    const std::vector<float> reference =
        lv2test::vstRender(setting, (movedProject / "table.wav").string(), {}, kReferenceFrames, kBlock);
    Setting withoutFile = setting;
    withoutFile.waveFile = false;
    ASSERT_NE(lv2test::firstDifference(reference, lv2test::vstRender(withoutFile, "", {}, kReferenceFrames, kBlock)),
              -1)
        << "the file changes nothing";
    for (const char* name : {"original", "reloaded", "moved"}) expectExportEquals(name, reference);
}

// The core following a host that rolls from frame 0 after a stopped block, reporting at every
// block as Ardour does: the tempo from each (frame, quarter notes a minute) on, the position in
// quarter notes and the frame.
std::vector<float> coreSong(const std::vector<std::pair<size_t, double>>& tempi, size_t frames) {
    seqsynth::RealtimeSynth core(kRate);
    core.setParameter(seqsynth::kParamClock, 2.0f);
    core.activate(kRate);
    std::vector<float> out(frames), stopped(kBlock);
    seqsynth::HostTime still;
    still.tempo = tempi.front().second;
    still.position = 0.0;
    still.playing = false;
    still.frame = 0;
    const seqsynth::TimedHostTime first{0, still};
    core.process(nullptr, stopped.data(), kBlock, seqsynth::BlockEvents{{}, std::span(&first, 1), {}});
    double quarters = 0.0;
    for (size_t at = 0; at < frames; at += kBlock) {
        double tempo = 0.0;
        for (const auto& [from, t] : tempi)
            if (from <= at) tempo = t;
        seqsynth::HostTime time;
        time.tempo = tempo;
        time.position = quarters;
        time.playing = true;
        time.frame = static_cast<int64_t>(at);
        const seqsynth::TimedHostTime report{0, time};
        const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, frames - at));
        core.process(nullptr, out.data() + at, n, seqsynth::BlockEvents{{}, std::span(&report, 1), {}});
        quarters += static_cast<double>(n) / kRate * tempo / 60.0;
    }
    return out;
}

// "Clock" at "Host transport" on a MIDI track (Ardour gives an atom port that takes MIDI its
// events, the time included, only on a MIDI route), in a session at a tempo other than 120: the
// export from the session's start is the plug-in's own play at that tempo from bar 1, bit for
// bit after the fade-in from stopped; and with a tempo change at bar 2, it is the core's
// following that change.
TEST_F(ArdourLv2, HostTransportFollowsTheSessionsTempoFromBarOne) {
    // At 140.625 quarter notes a minute a bar is 147 blocks long: the change at bar 2 falls on a
    // block's start, where Ardour reports it (a change inside a block it reports at the next one).
    constexpr double kTempo = 140.625, kChangedTempo = 100.0;
    constexpr size_t kChangeFrame = 147 * kBlock;
    auto tempoAt = [](double tempo, const std::string& where) {
        const std::string t = std::to_string(tempo);
        return "tm:set_tempo(Temporal.Tempo(" + t + ", " + t + ", 4), " + where + ")\n";
    };
    const std::string start = "Temporal.timepos_t(0)";
    const std::string barTwo = "Temporal.timepos_t.from_ticks(Temporal.ticks_per_beat * 4)";
    // Each in a session of its own: a second export would start from the first one's end.
    auto song = [&](const std::string& name, const std::string& tempoMap) {
        const fs::path session = dir_ / name;
        const std::string script =
            backendLua() + "local s = create_session(" + luaQuoted(session.string()) + ", \"synth\", " +
            std::to_string(kRate) + ")\n"
            "assert(s, 'no session')\n"
            "local tm = Temporal.TempoMap.fetch_writable()\n" + tempoMap + "Temporal.TempoMap.update(tm)\n"
            "local midi, audio = ARDOUR.ChanCount(ARDOUR.DataType('midi'), 1), ARDOUR.ChanCount(ARDOUR.DataType('audio'), 1)\n"
            "local track = s:new_midi_track(midi, audio, false, ARDOUR.PluginInfo(), nil, nil, 1, 'Synth',"
            " ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front()\n"
            "local p = ARDOUR.LuaAPI.new_plugin(s, \"urn:seqsynth:synth\", ARDOUR.PluginType.LV2, \"\")\n"
            "assert(not p:isnil(), 'seqsynth.lv2 not found')\n"
            "assert(ARDOUR.LuaAPI.set_processor_param(p, 63, 2), 'cannot set Clock')\n"
            "assert(track:add_processor_by_index(p, 0, nil, true) == 0, 'plug-in not added')\n" +
            exportLua(dir_ / "export", name);
        return runLua(name, script, [session] { fs::remove_all(session); });
    };
    const testsupport::ArdourRun steadyRun = song("steady", tempoAt(kTempo, start));
    ASSERT_TRUE(steadyRun.finished) << steadyRun.result.out << steadyRun.result.err;
    const testsupport::ArdourRun changeRun = song("change", tempoAt(kTempo, start) + tempoAt(kChangedTempo, barTwo));
    ASSERT_TRUE(changeRun.finished) << changeRun.result.out << changeRun.result.err;

    // Ardour stops the plug-in for some blocks before an export rolls: the 5 ms fade in.
    constexpr size_t kFadeIn = kRate * 5 / 1000;
    const std::vector<float> steady = testsupport::firstChannel(exportPath("steady").string());
    ASSERT_EQ(steady.size(), kExportFrames);
    const std::vector<float> own =
        lv2test::vstRender({"own", {{"bpm", static_cast<float>(kTempo), 48, 0.140625f}}}, "", {}, kExportFrames, kBlock);
    EXPECT_EQ(lv2test::firstDifference(std::vector<float>(steady.begin() + kFadeIn, steady.end()),
                                       std::vector<float>(own.begin() + kFadeIn, own.end())),
              -1);
    EXPECT_EQ(lv2test::firstDifference(steady, coreSong({{0, kTempo}}, kExportFrames)), -1);

    const std::vector<float> changed = testsupport::firstChannel(exportPath("change").string());
    ASSERT_EQ(changed.size(), kExportFrames);
    const std::vector<float> followed = coreSong({{0, kTempo}, {kChangeFrame, kChangedTempo}}, kExportFrames);
    EXPECT_EQ(lv2test::firstDifference(changed, followed), -1);
    EXPECT_NE(lv2test::firstDifference(changed, steady), -1) << "the tempo change changed nothing";
}

}  // namespace
