// The bundle as hosts read it: lv2_validate finds no error in its TTL, and lv2info shows the
// ports, menus, presets and UI that the parameter table and presets.json describe.
#include <gtest/gtest.h>

#include <filesystem>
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
    // Removed before the status is asserted, so a failing tool leaves no folder behind.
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
        "= \"triphase\"", "= \"A^B\"", "= \"6 steps\"",
        "http://lv2plug.in/ns/lv2core#toggled", "http://lv2plug.in/ns/ext/port-props#trigger",
        "http://lv2plug.in/ns/lv2core#connectionOptional",
    };
    for (const char* text : kExpected) EXPECT_NE(info.find(text), std::string::npos) << text;
    EXPECT_EQ(info.find("Required Features"), std::string::npos) << "the plug-in must require nothing";
    // Every stored parameter is a port with its symbol and title, port 4 + index.
    for (int32_t i = 0; i < seqsynth::kNumSlots; ++i) {
        const seqsynth::ParamDescription* d = seqsynth::describeParameter(i);
        // The colon keeps "Port 4:" from matching "Port 40:".
        const std::string block = "Port " + std::to_string(4 + i) + ":";
        const size_t at = info.find(block);
        ASSERT_NE(at, std::string::npos) << block;
        // Cuts the text from this heading to the next "Port ". For the last port find() returns
        // npos, and substr() clamps the huge length to the end of the text.
        const std::string port = info.substr(at, info.find("Port ", at + block.size()) - at);
        // The closing newline makes the whole symbol match, so a longer one with the same
        // beginning fails.
        EXPECT_NE(port.find("Symbol:      " + std::string(d->symbol) + "\n"), std::string::npos) << port;
        EXPECT_NE(port.find("Name:        " + std::string(d->title) + "\n"), std::string::npos) << port;
    }
    EXPECT_EQ(info.find("Port 67:"), std::string::npos) << "index 62 must not be a port";
}

}  // namespace
