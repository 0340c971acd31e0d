// The factory presets in real hosts: jalv lists them and shows every port at the preset's value
// after `preset URI`, and headless Ardour lists them and reads the same values back from its
// controls after load_preset. What a preset should hold comes from the presets file and the
// parameter table's defaults, read here on their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/parameters.h"
#include "tests/host/tool_runner.h"
#include "tests/plugin/lv2/reference.h"
#include "tests/support/ardour_lua.h"
#include "tests/support/factory_presets.h"
#include "tests/support/private_jack.h"

namespace {

namespace fs = std::filesystem;

using Preset = testsupport::FactoryPreset;

// Presets in reverse file order, so "Default" comes after presets that change many ports and a
// value left over from the one before shows.
std::vector<Preset> expectedPresets() {
    std::vector<Preset> presets = testsupport::factoryPresets(SEQSYNTH_PRESETS_JSON);
    return {presets.rbegin(), presets.rend()};
}

std::string presetUri(const Preset& p) { return "urn:seqsynth:preset:" + p.id; }

// An LV2_PATH that holds our bundle alone.
fs::path lv2Path(const fs::path& dir) {
    const fs::path path = dir / "lv2";
    fs::create_directories(path);
    fs::create_symlink(SEQSYNTH_LV2_BUNDLE, path / "seqsynth.lv2");
    return path;
}

// The blocks of "symbol = value" lines jalv prints (at start, for `controls`, and in some versions
// after `preset` too), each from the first port's line on.
std::vector<std::map<std::string, double>> controlBlocks(const std::string& output) {
    const std::string first(seqsynth::describeParameter(0)->symbol);
    std::vector<std::map<std::string, double>> blocks;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        while (line.rfind("> ", 0) == 0) line.erase(0, 2);  // jalv's prompt
        char symbol[64];
        double value = 0.0;
        if (std::sscanf(line.c_str(), "%63[a-z0-9] = %lf", symbol, &value) == 2) {
            if (symbol == first) blocks.emplace_back();
            if (!blocks.empty()) blocks.back()[symbol] = value;
        }
    }
    return blocks;
}

class PresetsInHosts : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef SEQSYNTH_SANITIZED
        GTEST_SKIP() << "a sanitized module cannot load into jalv or Ardour";
#endif
        presets_ = expectedPresets();
        ASSERT_GE(presets_.size(), 2u);
        dir_ = lv2test::tempDir("lv2-presets");
        ASSERT_FALSE(dir_.empty());
        lv2Path_ = lv2Path(dir_);
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
    }

    std::vector<Preset> presets_;
    fs::path dir_, lv2Path_;
};

TEST_F(PresetsInHosts, JalvListsThePresetsAndSetsEveryPortOfEach) {
    for (const char* tool : {"/usr/bin/jalv", "/usr/bin/jackd", "/usr/bin/jack_wait", "/usr/bin/unshare"})
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
    // jalv applies `preset URI` only after `presets` has listed them.
    std::string commands = "presets\n";
    for (const Preset& p : presets_) commands += "preset " + presetUri(p) + "\ncontrols\n";
    std::ofstream(dir_ / "commands") << commands;
    const fs::path log = dir_ / "jalv.log";
    const std::string script =
        "set -u\n" + testsupport::privateJackStart("seqsynth-presets-test", (dir_ / "jackd.log").string()) +
        "{ cat '" + (dir_ / "commands").string() + "'; sleep 1; } | LV2_PATH='" + lv2Path_.string() +
        "' timeout 60 jalv -x -n seqsynthpresets urn:seqsynth:synth >'" + log.string() + "' 2>'" +
        (dir_ / "jalv.err").string() + "'\n"
        "S=$?\n" + testsupport::kPrivateJackStop + "exit $S\n";
    const testtool::Result r = testtool::run(testsupport::privateJackCommand(90, script));
    const std::string output = testtool::readAll(log.string());
    ASSERT_EQ(r.status, 0) << r.out << r.err << output << testtool::readAll((dir_ / "jalv.err").string())
                           << testtool::readAll((dir_ / "jackd.log").string());

    for (const Preset& p : presets_)
        EXPECT_NE(output.find(presetUri(p) + " (" + p.label + ")"), std::string::npos) << p.id << " is not listed";
    // The ports at start, then the same number of blocks for each preset, all showing its values.
    const auto blocks = controlBlocks(output);
    ASSERT_GT(blocks.size(), presets_.size()) << output;
    ASSERT_EQ((blocks.size() - 1) % presets_.size(), 0u) << output;
    const size_t perPreset = (blocks.size() - 1) / presets_.size();
    for (size_t b = 1; b < blocks.size(); ++b) {
        const Preset& p = presets_[(b - 1) / perPreset];
        SCOPED_TRACE(p.id);
        for (const auto& [symbol, value] : p.values) {
            SCOPED_TRACE(symbol);
            ASSERT_TRUE(blocks[b].count(symbol)) << "jalv shows no port " << symbol;
            // jalv prints six decimals.
            EXPECT_NEAR(blocks[b].at(symbol), value, 5e-7);
        }
    }
}

TEST_F(PresetsInHosts, ArdourListsThePresetsAndItsControlsTakeEachOnesValues) {
    const auto lua = testsupport::findArdourLua();
    if (!lua) GTEST_SKIP() << "Ardour's headless Lua tool (ardour*-lua) is not installed";
    std::string script =
        testsupport::ardourBackendLua(44100, 512) +
        "local s = create_session(\"" + (dir_ / "session").string() + "\", \"presets\", 44100)\n"
        "assert(s, 'no session')\n"
        "local routes = s:new_audio_route(1, 1, nil, 1, \"Synth\", ARDOUR.PresentationInfo.Flag.AudioBus,"
        " ARDOUR.PresentationInfo.max_order)\n"
        "local p = ARDOUR.LuaAPI.new_plugin(s, \"urn:seqsynth:synth\", ARDOUR.PluginType.LV2, \"\")\n"
        "assert(not p:isnil(), 'seqsynth.lv2 not found')\n"
        "assert(routes:front():add_processor_by_index(p, 0, nil, true) == 0, 'plug-in not added')\n"
        "local plugin = p:to_insert():plugin(0)\n"
        "for preset in plugin:get_info():get_presets(false):iter() do\n"
        "  print('listed ' .. preset.uri .. ' ' .. preset.label)\n"
        "end\n"
        "assert(not plugin:preset_by_label('No such preset'), 'an unknown label finds a preset')\n"
        "local function show(id)\n"
        "  for i = 0, " + std::to_string(seqsynth::kNumSlots - 1) + " do\n"
        "    local value = ARDOUR.LuaAPI.get_processor_param(p, i)\n"
        "    print(string.format('value %s %d %.9g', id, i, value))\n"
        "  end\n"
        "end\n";
    for (const Preset& p : presets_)
        script += "do\n"
                  "  local preset = plugin:preset_by_label(\"" + p.label + "\")\n"
                  "  assert(preset and preset.valid, 'no preset labelled " + p.label + "')\n"
                  "  assert(preset.uri == \"" + presetUri(p) + "\", 'wrong preset for " + p.label + "')\n"
                  "  assert(plugin:load_preset(preset), 'preset " + p.id + " does not load')\n"
                  "  show(\"" + p.id + "\")\n"
                  "end\n";
    fs::create_directories(dir_ / "home");
    const testsupport::ArdourRun run = testsupport::runArdourLua(*lua, dir_, "presets", script, dir_ / "home", lv2Path_,
                                                         [&] { fs::remove_all(dir_ / "session"); });
    ASSERT_TRUE(run.finished) << run.result.out << run.result.err;
    const std::string& out = run.result.out;

    for (const Preset& p : presets_)
        EXPECT_NE(out.find("listed " + presetUri(p) + " " + p.label + "\n"), std::string::npos)
            << p.id << " is not listed";
    std::map<std::string, std::map<int, double>> read;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        char id[64];
        int index = 0;
        double value = 0.0;
        if (std::sscanf(line.c_str(), "value %63s %d %lf", id, &index, &value) == 3) read[id][index] = value;
    }
    for (const Preset& p : presets_) {
        SCOPED_TRACE(p.id);
        ASSERT_EQ(read[p.id].size(), static_cast<size_t>(seqsynth::kNumSlots)) << out;
        for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
            const std::string symbol(seqsynth::describeParameter(i)->symbol);
            SCOPED_TRACE(symbol);
            // The port holds a float: the preset's number as a float, exactly.
            EXPECT_EQ(static_cast<float>(read[p.id][i]), static_cast<float>(p.values.at(symbol)));
        }
    }
}

}  // namespace
