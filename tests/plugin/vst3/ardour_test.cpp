// seqsynth.vst3 in headless Ardour (ardour*-lua on its Dummy backend): Ardour's own scanner
// indexes the bundle as one instrument; a session with seqsynth on a bus exports what the core
// renders at Ardour's rate (the CLAP build's samples at that rate); after a save and a reload
// in a new process the settings are back and the export is the same. The factory presets are
// Ardour's presets of the plug-in.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "engine/synth.h"
#include "tests/host/tool_runner.h"
#include "tests/support/ardour_lua.h"
#include "tests/support/factory_presets.h"
#include "tests/support/sound_file.h"

namespace {

namespace fs = std::filesystem;
using testsupport::luaQuoted;

constexpr int kRate = 48000;  // not the engine's own: the host's rate must be the one played
constexpr int kBlock = 512;
constexpr size_t kExportFrames = kRate * 3;
// Ardour runs the plug-in for a few seconds before an export starts; the reference covers that.
constexpr size_t kReferenceFrames = kRate * 12;
// On a reload Ardour starts processing before it hands over the session's state, a few blocks
// or more on a busy machine: the state's sound starts at one of these block starts.
constexpr size_t kLateStateBlocks = 400;

// A non-default tempo and a note step, as Ardour's parameter list numbers them (the stored
// parameters in index order; the reset command is not automatable and not listed), in editor
// units.
struct Setting {
    int32_t index;
    double plain;
};
const Setting kSettings[] = {{seqsynth::kParamBpm, 150.0}, {seqsynth::kParamNoteA0 + 3, 41.0}};

// The core at Ardour's rate, as the CLAP build renders it there: `before` samples of the default
// settings, then the settings, as a state taken at a block's start.
std::vector<float> reference(size_t before = 0) {
    seqsynth::Synth configured;
    for (const Setting& s : kSettings) configured.setParameter(s.index, seqsynth::toStored(s.index, s.plain));
    const seqsynth::SynthState state = configured.captureState(false);
    seqsynth::Synth core(kRate);
    if (before == 0) core.restoreState(state);
    std::vector<float> out(kReferenceFrames);
    for (size_t done = 0; done < out.size(); done += kBlock) {
        if (before > 0 && done == before) core.restoreState(state);
        core.process(nullptr, out.data() + done, static_cast<int32_t>(std::min<size_t>(kBlock, out.size() - done)));
    }
    return out;
}

// Where the export starts in the reference, if every sample from there matches bit for bit.
std::optional<size_t> align(const std::vector<float>& reference, const std::vector<float>& exported) {
    for (size_t k = 0; !exported.empty() && k + exported.size() <= reference.size(); ++k) {
        size_t i = 0;
        while (i < exported.size() && std::bit_cast<uint32_t>(reference[k + i]) == std::bit_cast<uint32_t>(exported[i]))
            ++i;
        if (i == exported.size()) return k;
    }
    return std::nullopt;
}

std::string paramsLua() {
    std::string lua = "local function show()\n";
    for (const Setting& s : kSettings)
        lua += "  print('param " + std::to_string(s.index) + " ' .. ARDOUR.LuaAPI.get_processor_param(p, " +
               std::to_string(s.index) + ", true))\n";
    return lua + "end\n";
}

class ArdourVst3 : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef SEQSYNTH_SANITIZED
        GTEST_SKIP() << "a sanitized module cannot load into Ardour";
#endif
        const auto lua = testsupport::findArdourLua();
        if (!lua || !fs::exists(kScanner)) GTEST_SKIP() << "Ardour's headless Lua tool or VST 3 scanner is missing";
        lua_ = *lua;
        char name[] = "/tmp/seqsynth-vst3-ardour-XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        dir_ = name;
        home_ = dir_ / "home";
        // Ardour's user folder for VST 3, and its scan cache under the home's .cache.
        fs::create_directories(home_ / ".vst3");
        bundle_ = home_ / ".vst3" / "seqsynth.vst3";
        fs::copy(SEQSYNTH_VST3_BUNDLE, bundle_, fs::copy_options::recursive);
        // Ardour offers a cached plug-in only when its file is older than the cache by whole
        // seconds.
        const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
        for (const auto& entry : fs::recursive_directory_iterator(bundle_)) fs::last_write_time(entry.path(), past);
        fs::last_write_time(bundle_, past);
        unsetenv("XDG_CACHE_HOME");
        testsupport::writeFloatWavExportPreset(home_);
        fs::create_directories(dir_ / "export");
        fs::create_directories(dir_ / "lv2");
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
    }

    testsupport::ArdourRun runLua(const std::string& name, const std::string& script,
                                  const std::function<void()>& prepare = {}) {
        return testsupport::runArdourLua(lua_, dir_, name, script, home_, dir_ / "lv2", prepare);
    }

    // Ardour's own scanner indexes the bundle into its cache.
    void scan() {
        const testtool::Result scan = testtool::run({"timeout", "60", kScanner, "-f", bundle_.string()},
                                                    {{"HOME", home_.string()}, {"LD_LIBRARY_PATH", "/usr/lib/ardour7"}});
        ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
    }

    std::vector<float> exported(const std::string& name) {
        return testsupport::firstChannel((dir_ / "export" / (name + ".wav")).string());
    }

    static constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
    std::string lua_;
    fs::path dir_, home_, bundle_;
};

TEST_F(ArdourVst3, IndexedAsOneInstrumentExportsTheCoreAtItsRateAndReloadsItsSettings) {
    ASSERT_NO_FATAL_FAILURE(scan());
    std::string cache;
    for (const auto& entry : fs::recursive_directory_iterator(home_ / ".cache"))
        if (entry.path().extension() == ".v3i") cache += testtool::readAll(entry.path().string());
    const std::regex info("<VST3Info [^>]*name=\"seqsynth\"[^>]*category=\"Instrument\\|Synth\"[^>]*n_inputs=\"1\" "
                          "n_outputs=\"2\"[^>]*n_midi_inputs=\"1\"");
    EXPECT_TRUE(std::regex_search(cache, info)) << cache;
    size_t classes = 0;
    for (size_t at = cache.find("<VST3Info"); at != std::string::npos; at = cache.find("<VST3Info", at + 1)) ++classes;
    EXPECT_EQ(classes, 1u);

    const fs::path session = dir_ / "session";
    std::string set;
    for (const Setting& s : kSettings)
        set += "assert(ARDOUR.LuaAPI.set_processor_param(p, " + std::to_string(s.index) + ", " +
               std::to_string(s.plain) + "), 'cannot set')\n";
    const std::string backend = testsupport::ardourBackendLua(kRate, kBlock);
    const testsupport::ArdourRun created = runLua(
        "create",
        backend + "local s = create_session(" + luaQuoted(session.string()) + ", \"synth\", " + std::to_string(kRate) +
            ")\nassert(s, 'no session')\n"
            "local routes = s:new_audio_route(1, 2, nil, 1, \"Synth\", ARDOUR.PresentationInfo.Flag.AudioBus,"
            " ARDOUR.PresentationInfo.max_order)\n"
            "local p = ARDOUR.LuaAPI.new_plugin(s, \"seqsynth\", ARDOUR.PluginType.VST3, \"\")\n"
            "assert(not p:isnil(), 'seqsynth.vst3 not found')\n" +
            set + "assert(routes:front():add_processor_by_index(p, 0, nil, true) == 0, 'plug-in not added')\n" +
            "assert(s:save_state(\"\", false, false, false, false, false) == 0, 'session not saved')\n" +
            testsupport::ardourExportLua(dir_ / "export", "created", kExportFrames),
        [&] { fs::remove_all(session); });
    ASSERT_TRUE(created.finished) << created.result.out << created.result.err;

    const testsupport::ArdourRun reloaded = runLua(
        "reload", backend + "local s = load_session(" + luaQuoted(session.string()) +
                      ", \"synth\")\nassert(s, 'session not loaded')\n"
                      "local p = s:route_by_name(\"Synth\"):nth_plugin(0)\nassert(not p:isnil(), 'no plug-in')\n" +
                      paramsLua() + "show()\n" + testsupport::ardourExportLua(dir_ / "export", "reloaded", kExportFrames));
    ASSERT_TRUE(reloaded.finished) << reloaded.result.out << reloaded.result.err;
    for (const Setting& s : kSettings) {
        const std::regex shown("param " + std::to_string(s.index) + " ([0-9.]+)");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(reloaded.result.out, m, shown)) << reloaded.result.out;
        EXPECT_DOUBLE_EQ(std::stod(m[1]), s.plain) << "parameter " << s.index;
    }

    const std::vector<float> first = exported("created"), again = exported("reloaded");
    ASSERT_EQ(first.size(), kExportFrames);
    ASSERT_EQ(again.size(), kExportFrames);
    const std::optional<size_t> at = align(reference(), first);
    EXPECT_TRUE(at) << "no offset of the reference matches the export bit for bit";
    if (at) std::printf("created: export starts %zu samples into the reference\n", *at);
    std::optional<size_t> reloadedAt;
    size_t late = 0;
    for (; late <= kLateStateBlocks && !reloadedAt; ++late) reloadedAt = align(reference(late * kBlock), again);
    EXPECT_TRUE(reloadedAt) << "no offset of the reference matches the reloaded export bit for bit";
    if (reloadedAt)
        std::printf("reloaded: the state came after %zu blocks; export starts %zu samples into the reference\n",
                    late - 1, *reloadedAt);
}

// The factory presets as Ardour finds them: each preset's label names a program preset
// (VST3-P), load_preset applies it, and Ardour's controls read every stored value the preset
// gives. A program chosen, a value edited after it and the session saved: the reload brings the
// edit back, not the program's value.
TEST_F(ArdourVst3, AppliesEachFactoryPresetAndAReloadKeepsTheEditsMadeAfterIt) {
    ASSERT_NO_FATAL_FAILURE(scan());
    const std::vector<testsupport::FactoryPreset> presets = testsupport::factoryPresets(SEQSYNTH_PRESETS_JSON);
    ASSERT_GE(presets.size(), 2u);
    const fs::path session = dir_ / "session";
    // The program reaches the plug-in in Ardour's next cycle and comes back from it as output
    // parameter changes: a pause well over a cycle before the controls are read.
    std::string script = testsupport::ardourBackendLua(kRate, kBlock) + "local s = create_session(" +
                         luaQuoted(session.string()) + ", \"synth\", " + std::to_string(kRate) +
                         ")\nassert(s, 'no session')\n"
                         "local routes = s:new_audio_route(1, 2, nil, 1, \"Synth\", "
                         "ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)\n"
                         "local p = ARDOUR.LuaAPI.new_plugin(s, \"seqsynth\", ARDOUR.PluginType.VST3, \"\")\n"
                         "assert(not p:isnil(), 'seqsynth.vst3 not found')\n"
                         "assert(routes:front():add_processor_by_index(p, 0, nil, true) == 0, 'plug-in not added')\n"
                         "local plugin = p:to_insert():plugin(0)\n"
                         "assert(not plugin:preset_by_label('No such preset'), 'an unknown label finds a preset')\n"
                         "local function apply(label)\n"
                         "  local preset = plugin:preset_by_label(label)\n"
                         "  assert(preset and preset.valid, 'no preset labelled ' .. label)\n"
                         "  print('found ' .. label .. ' as ' .. preset.uri)\n"
                         "  assert(plugin:load_preset(preset), label .. ' does not load')\n"
                         "  ARDOUR.LuaAPI.usleep(200000)\n"
                         "end\n"
                         "local function show(tag)\n"
                         "  for i = 0, " + std::to_string(seqsynth::kNumSlots - 1) + " do\n"
                         "    print(string.format('%s %d %.9g', tag, i, ARDOUR.LuaAPI.get_processor_param(p, i, true)))\n"
                         "  end\n"
                         "end\n";
    // In reverse file order, so "Default" comes after presets that change much.
    for (size_t k = presets.size(); k-- > 0;)
        script += "apply(" + luaQuoted(presets[k].label) + ")\nshow('preset" + std::to_string(k) + "')\n";
    const size_t kept = 1;
    script += "apply(" + luaQuoted(presets[kept].label) + ")\n"
              "assert(ARDOUR.LuaAPI.set_processor_param(p, " + std::to_string(seqsynth::kParamBpm) +
              ", 150), 'cannot set')\nARDOUR.LuaAPI.usleep(200000)\n"
              "assert(s:save_state(\"\", false, false, false, false, false) == 0, 'session not saved')\n";
    const testsupport::ArdourRun created = runLua("presets", script, [&] { fs::remove_all(session); });
    ASSERT_TRUE(created.finished) << created.result.out << created.result.err;
    const testsupport::ArdourRun reloaded = runLua(
        "reload", testsupport::ardourBackendLua(kRate, kBlock) + "local s = load_session(" +
                      luaQuoted(session.string()) + ", \"synth\")\nassert(s, 'session not loaded')\n"
                      "local p = s:route_by_name(\"Synth\"):nth_plugin(0)\nassert(not p:isnil(), 'no plug-in')\n"
                      "ARDOUR.LuaAPI.usleep(500000)\n"
                      "for i = 0, " + std::to_string(seqsynth::kNumSlots - 1) + " do\n"
                      "  print(string.format('reloaded %d %.9g', i, ARDOUR.LuaAPI.get_processor_param(p, i, true)))\n"
                      "end\n");
    ASSERT_TRUE(reloaded.finished) << reloaded.result.out << reloaded.result.err;

    const std::string out = created.result.out + reloaded.result.out;
    std::map<std::string, std::map<int, double>> read;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        char tag[32];
        int index = 0;
        double value = 0.0;
        if (std::sscanf(line.c_str(), "%31s %d %lf", tag, &index, &value) == 3) read[tag][index] = value;
    }
    // Ardour keeps each normalised value as a float: a continuous value reads back within that
    // float's precision of the preset's number, a stepped one exactly.
    auto expectValues = [&](const std::string& tag, const testsupport::FactoryPreset& preset, int32_t except) {
        SCOPED_TRACE(tag + " " + preset.label);
        ASSERT_EQ(read[tag].size(), static_cast<size_t>(seqsynth::kNumSlots)) << out;
        for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
            if (i == except) continue;
            const double expected = preset.values.at(std::string(seqsynth::describeParameter(i)->symbol));
            EXPECT_NEAR(read[tag][i], expected, 1e-6 * std::max(1.0, std::fabs(expected)))
                << seqsynth::describeParameter(i)->symbol;
        }
    };
    for (size_t k = 0; k < presets.size(); ++k) {
        // A program preset, by the program's place in the list: VST3-P:<class>:<place>.
        const std::string found = "found " + presets[k].label + " as VST3-P:";
        const size_t at = out.find(found);
        ASSERT_NE(at, std::string::npos) << presets[k].label << "\n" << out;
        const std::string uri = out.substr(at + found.size(), out.find('\n', at) - at - found.size());
        EXPECT_EQ(std::stoul(uri.substr(uri.rfind(':') + 1)), k) << uri;
        expectValues("preset" + std::to_string(k), presets[k], -1);
    }
    expectValues("reloaded", presets[kept], seqsynth::kParamBpm);
    EXPECT_EQ(read["reloaded"][seqsynth::kParamBpm], 150.0);
}

}  // namespace
