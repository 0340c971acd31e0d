// A real third-party host: Ardour's own scanner accepts seqsynth.so, and a headless Ardour session
// exports the same samples that seqsynth-render renders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/tool_runner.h"
#include "tests/support/ardour_lua.h"
#include "tests/support/sound_file.h"
#include "tests/support/test_helpers.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
// Three seconds, or 132300 frames. The exported file must have exactly this length.
constexpr int kExportFrames = kRate * 3;
// Ardour runs the plug-in for a few seconds before the export starts; the reference covers that.
constexpr int kReferenceSeconds = 12;
// Ardour's mixing adds offsets of about 1e-12 to the plug-in's output.
constexpr double kMixingSlack = 1e-9;

struct Ardour {
    std::string libraryDir;  // holds ardour-vst-scanner and the shared libraries
    std::string lua;         // the headless Lua session tool
};

// Tries the newest version first and takes one only if both its scanner and its Lua tool are
// executable, so the two come from the same release. An empty result makes the test skip.
std::optional<Ardour> findArdour() {
    for (int version = 9; version >= 6; --version) {
        Ardour a{"/usr/lib/ardour" + std::to_string(version),
                 "/usr/bin/ardour" + std::to_string(version) + "-lua"};
        if (access((a.libraryDir + "/ardour-vst-scanner").c_str(), X_OK) == 0 && access(a.lua.c_str(), X_OK) == 0)
            return a;
    }
    return std::nullopt;
}

// Builds the Lua program that makes a session, puts the plug-in on a bus and exports it. The paths
// go between double quotes unescaped, so they must contain no quote or backslash. The last line
// prints a word that the test looks for as proof that the script reached its end.
std::string sessionScript(const std::string& sessionDir, const std::string& exportDir) {
    // A stereo bus runs a 1-in/1-out plug-in as two instances, one a side, without panning.
    return testsupport::ardourBackendLua(kRate, kBlock) +
           "local s = create_session(\"" + sessionDir + "\", \"render\", " + std::to_string(kRate) + ")\n"
           "assert(s, 'no session')\n"
           "local routes = s:new_audio_route(2, 2, nil, 1, \"Synth\", ARDOUR.PresentationInfo.Flag.AudioBus,"
           " ARDOUR.PresentationInfo.max_order)\n"
           "local p = ARDOUR.LuaAPI.new_plugin(s, \"seqsynth\", ARDOUR.PluginType.LXVST, \"\")\n"
           "assert(not p:isnil(), 'seqsynth not found')\n"
           "assert(routes:front():add_processor_by_index(p, 0, nil, true) == 0, 'plug-in not added')\n" +
           testsupport::ardourExportLua(exportDir, "seqsynth", kExportFrames) +
           "close_session()\n"
           "print('exported')\n";
}

TEST(ArdourInterop, ScannerAcceptsAndHeadlessExportMatchesTheRenderTool) {
#ifndef SEQSYNTH_PLUGIN_PATH
    GTEST_SKIP() << "seqsynth.so is not part of this build (no seqsynth target)";
#else
#ifdef SEQSYNTH_SANITIZED
    GTEST_SKIP() << "a sanitizer build of seqsynth.so cannot load into Ardour";
#endif
    auto ardour = findArdour();
    if (!ardour) GTEST_SKIP() << "Ardour is not installed (no /usr/lib/ardour*/ardour-vst-scanner and ardour*-lua)";

    const testsupport::TempDir tmp("ardour_interop");
    const fs::path dir = tmp.path();
    const fs::path plugins = dir / "plugins", home = dir / "home", exported = dir / "export";
    fs::create_directories(plugins);
    fs::create_directories(exported);
    const fs::path plugin = plugins / "seqsynth.so";
    fs::copy_file(SEQSYNTH_PLUGIN_PATH, plugin);
    // Headless Ardour trusts its scan cache only when the cache is newer than the plug-in.
    fs::last_write_time(plugin, fs::file_time_type::clock::now() - std::chrono::hours(2));
    testsupport::writeFloatWavExportPreset(home);

    const std::vector<std::pair<std::string, std::string>> env = {
        {"HOME", home.string()}, {"LXVST_PATH", plugins.string()}, {"LD_LIBRARY_PATH", ardour->libraryDir}};

    testtool::Result scan = testtool::run({ardour->libraryDir + "/ardour-vst-scanner", "-f", plugin.string()}, env);
    EXPECT_EQ(scan.status, 0) << scan.out << scan.err;
    const std::string scanText = scan.out + scan.err;
    EXPECT_NE(scanText.find("Found Plugin"), std::string::npos) << scanText;
    EXPECT_EQ(scanText.find("processReplacing"), std::string::npos) << scanText;
    bool replacing = false;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".cache"))
        if (entry.path().extension() == ".v2i")
            replacing |= testtool::readAll(entry.path().string()).find("can_process_replace=\"1\"") != std::string::npos;
    EXPECT_TRUE(replacing) << "Ardour's scan cache does not record processReplacing";

    const fs::path script = dir / "export.lua";
    std::ofstream(script) << sessionScript((dir / "session").string(), exported.string());
    testtool::Result lua = testtool::run({"timeout", "300", ardour->lua, script.string()}, env);
    ASSERT_EQ(lua.status, 0) << lua.out << lua.err;
    ASSERT_NE(lua.out.find("exported"), std::string::npos) << lua.out << lua.err;
    const std::vector<float> fromArdour = testsupport::firstChannel((exported / "seqsynth.wav").string());
    ASSERT_EQ(fromArdour.size(), static_cast<size_t>(kExportFrames));
    double peak = 0.0;
    for (float s : fromArdour) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    EXPECT_GT(peak, 0.01) << "Ardour's export is silent";

    const fs::path referencePath = dir / "reference.wav";
    testtool::Result render = testtool::run({SEQSYNTH_RENDER_PATH, "--plugin", plugin.string(), "--rate",
                                             std::to_string(kRate), "--block", std::to_string(kBlock), "--seconds",
                                             std::to_string(kReferenceSeconds), "-o", referencePath.string()});
    ASSERT_EQ(render.status, 0) << render.err;
    const std::vector<float> reference = testsupport::firstChannel(referencePath.string());

    // Align on the first stretch that matches, then the whole export must match.
    constexpr size_t kProbe = 4096;
    auto matchesAt = [&](size_t offset, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (std::fabs(static_cast<double>(reference[offset + i]) - fromArdour[i]) > kMixingSlack) return false;
        return true;
    };
    std::optional<size_t> offset;
    for (size_t k = 0; k + fromArdour.size() <= reference.size(); ++k) {
        if (matchesAt(k, kProbe)) {
            offset = k;
            break;
        }
    }
    ASSERT_TRUE(offset) << "Ardour's export matches no stretch of seqsynth-render's output";
    EXPECT_TRUE(matchesAt(*offset, fromArdour.size())) << "aligned at " << *offset << " but drifts later";
    std::printf("Ardour started the export %zu samples (%.2f s) into the plug-in's output\n", *offset,
                static_cast<double>(*offset) / kRate);
#endif
}

}  // namespace
