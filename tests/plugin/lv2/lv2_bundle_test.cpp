// The bundle as hosts read it: lv2_validate finds no error in its TTL, and lv2info shows the
// ports, menus, presets and UI that the parameter table and presets.json describe.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "tests/host/tool_runner.h"
#include "tests/plugin/lv2/reference.h"

namespace {

namespace fs = std::filesystem;

// Runs two command-line tools on the built bundle and checks what they print. The first test
// passes the bundle's own TTL files to the validator. The second links the bundle into a temporary
// folder, points LV2_PATH at it and searches the text from lv2info. Fixed strings may appear
// anywhere in that text, while each parameter is looked up in the section of its own port, so a
// symbol listed under a wrong port number fails.
TEST(Lv2Bundle, ValidatesWithoutErrors) {
    std::vector<std::string> args = {"lv2_validate"};
    for (const auto& entry : fs::directory_iterator(SEQSYNTH_LV2_BUNDLE))
        if (entry.path().extension() == ".ttl") args.push_back(entry.path().string());
    // Five is the command name plus four TTL files.
    ASSERT_EQ(args.size(), 5u) << "expected manifest, plug-in, UI and presets TTL";
    const testtool::Result r = testtool::run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Found 0 errors"), std::string::npos) << r.out << r.err;
}

TEST(Lv2Bundle, Lv2infoShowsPortsMenusPresetsAndTheUi) {
    const fs::path dir = lv2test::tempDir("lv2-info");
    fs::create_symlink(SEQSYNTH_LV2_BUNDLE, dir / "seqsynth.lv2");
    const testtool::Result r = testtool::run({"lv2info", "urn:seqsynth:synth"}, {{"LV2_PATH", dir.string() + ":/usr/lib/lv2"}});
    fs::remove_all(dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& info = r.out;
    const char* kExpected[] = {
        "Name:              seqsynth",
        "Class:             Generator Plugin",
        "urn:seqsynth:synth#ui",
        "http://lv2plug.in/ns/extensions/ui#X11UI",
        "seqsynth_ui.so",
        "http://lv2plug.in/ns/ext/state#interface",
        "http://lv2plug.in/ns/ext/worker#interface",
        // presets
        "Bass line", "Sync lead", "Bit-crushed loop", "Arpeggio", "Hard sync", "Operator sequence",
        // menus and properties
        "= \"triphase\"", "= \"A^B\"", "= \"6 steps\"", "= \"Host transport\"", "= \"Play while held\"",
        "http://lv2plug.in/ns/lv2core#toggled", "http://lv2plug.in/ns/ext/port-props#trigger",
        "http://lv2plug.in/ns/lv2core#connectionOptional",
    };
    for (const char* text : kExpected) EXPECT_NE(info.find(text), std::string::npos) << text;
    EXPECT_EQ(info.find("Required Features"), std::string::npos) << "the plug-in must require nothing";
    // Every stored parameter is a port with its symbol and title, port 4 + index; the play
    // settings follow the reset port, at 67, 68 and 69.
    std::vector<std::pair<int32_t, uint32_t>> ports;  // index, port
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) ports.emplace_back(i, 4 + i);
    for (int32_t i = 0; i < seqsynth::kNumPlaySettings; ++i) ports.emplace_back(seqsynth::kFirstPlaySetting + i, 67 + i);
    for (const auto& [index, number] : ports) {
        const seqsynth::ParamDescription* d = seqsynth::describeParameter(index);
        const std::string block = "Port " + std::to_string(number) + ":";
        const size_t at = info.find(block);
        ASSERT_NE(at, std::string::npos) << block;
        const std::string port = info.substr(at, info.find("Port ", at + block.size()) - at);
        EXPECT_NE(port.find("Symbol:      " + std::string(d->symbol) + "\n"), std::string::npos) << port;
        EXPECT_NE(port.find("Name:        " + std::string(d->title) + "\n"), std::string::npos) << port;
    }
    EXPECT_EQ(info.find("Port 70:"), std::string::npos) << "index 62 must not be a port";
}

// Hosts send their time and notes only to an atom port that says it takes them (Ardour does).
TEST(Lv2Bundle, TheControlPortTakesPatchMessagesTheHostsTimeAndMidi) {
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, lv2test::bundleDir().c_str());
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, "urn:seqsynth:synth");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    ASSERT_NE(plugin, nullptr);
    LilvNode* symbol = lilv_new_string(world, "control");
    const LilvPort* control = lilv_plugin_get_port_by_symbol(plugin, symbol);
    ASSERT_NE(control, nullptr);
    for (const char* type : {"http://lv2plug.in/ns/ext/patch#Message", "http://lv2plug.in/ns/ext/time#Position",
                             "http://lv2plug.in/ns/ext/midi#MidiEvent"}) {
        LilvNode* event = lilv_new_uri(world, type);
        EXPECT_TRUE(lilv_port_supports_event(plugin, control, event)) << type;
        lilv_node_free(event);
    }
    lilv_node_free(symbol);
    lilv_node_free(uri);
    lilv_node_free(bundle);
    lilv_world_free(world);
}

}  // namespace
