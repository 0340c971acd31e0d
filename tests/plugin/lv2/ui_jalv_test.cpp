// seqsynth_ui.so embedded by jalv.gtk3 (through suil) on a private Xvfb, with jalv's plug-in
// running on a private JACK server on the dummy backend and a state with a wave file loaded at
// start (jalv -l): the window shows the editor's background and the file in the wave menu, and
// a real click on a switch reaches the plug-in's port, as the state jalv saves tells.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "editor/gui/bitmap.h"
#include "editor/layout.h"
#include "engine/parameters.h"

#include "tests/support/editor_background.h"
#include "tests/support/editor_places.h"
#include "tests/support/private_jack.h"
#include "tests/support/wave_bytes.h"
// Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/x11_parent.h"

namespace {

namespace fs = std::filesystem;
namespace layout = seqsynth::layout;
constexpr int32_t kWidth = layout::kWindowWidth;
constexpr int32_t kHeight = layout::kWindowHeight;

std::string readAll(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Our window inside jalv's: the 525 × 244 window with no children of its own, at its place on
// the screen.
struct Found {
    Window window = 0;
    int x = 0, y = 0;
};

void findUi(Display* display, Window window, Found& found) {
    Window root = 0, up = 0, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &up, &kids, &count)) return;
    XWindowAttributes attributes;
    if (count == 0 && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        attributes.width == kWidth && attributes.height == kHeight) {
        Window child = 0;
        XTranslateCoordinates(display, window, root, 0, 0, &found.x, &found.y, &child);
        found.window = window;
    }
    for (unsigned i = 0; i < count && found.window == 0; ++i) findUi(display, kids[i], found);
    if (kids) XFree(kids);
}

// The value jalv's saved state gives a port, by symbol.
std::optional<double> savedPortValue(const std::string& state, const std::string& symbol) {
    const std::regex pattern("lv2:symbol \"" + symbol + "\" ;\\s*pset:value ([-0-9.eE+]+)");
    std::smatch match;
    if (!std::regex_search(state, match, pattern)) return std::nullopt;
    return std::stod(match[1].str());
}

bool haveTools() {
    for (const char* tool : {"jalv.gtk3", "jackd", "jack_wait", "unshare", "xdotool"})
        if (!testsupport::onPath(tool)) return false;
    return true;
}

// A real click at a place of the editor's window, the pointer then moved off it.
void clickAt(Display* display, const Found& ui, CPoint at, int afterMs = 500) {
    XTestFakeMotionEvent(display, DefaultScreen(display), ui.x + at.x, ui.y + at.y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(display, 1, False, 0);
    XTestFakeMotionEvent(display, DefaultScreen(display), 900, 700, 0);  // off the editor: keys go to jalv
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
}

TEST(Lv2UiInJalv, ShowsTheEditorAndTheRestoredFileAndAClickReachesThePlugin) {
#ifdef SEQSYNTH_SANITIZED
    GTEST_SKIP() << "a sanitized module cannot load into jalv";
#endif
    if (!haveTools()) GTEST_SKIP() << "jalv.gtk3, jackd, jack_wait, unshare or xdotool is missing";
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    setenv("DISPLAY", xvfb.display().c_str(), 1);

    const fs::path dir = fs::temp_directory_path() / ("seqsynth-lv2ui-jalv-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "lv2");
    fs::create_symlink(SEQSYNTH_LV2_BUNDLE, dir / "lv2" / "seqsynth.lv2");
    const fs::path stop = dir / "stop", state = dir / "state", log = dir / "jalv.log", start = dir / "start";
    const fs::path wave = dir / "table.wav";
    std::vector<int16_t> samples;
    for (int i = 0; i < 300; ++i) samples.push_back(static_cast<int16_t>((i * 211) % 60000 - 30000));
    ASSERT_TRUE(testsupport::writeWave(wave.string(), {samples}));
    // Oscillator B plays the file; the wave port holds a built-in shape, "inv".
    constexpr int32_t kPortShape = 3;
    fs::create_directories(start);
    std::ofstream(start / "state.ttl")
        << "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "<> a pset:Preset ;\n"
           "    lv2:appliesTo <urn:seqsynth:synth> ;\n"
           "    lv2:port [ lv2:symbol \"seqbtype\" ; pset:value "
        << kPortShape << ".0 ] ;\n    state:state [ <urn:seqsynth:synth#wave> \"" << wave.string()
        << "\"^^atom:Path ] .\n";
    // jalv and the server are ended by their PIDs once the test writes the stop file.
    const std::string script =
        "set -u\n" + testsupport::privateJackStart("seqsynth-lv2ui-test", (dir / "jackd.log").string()) +
        "LV2_PATH=" + quoted(dir / "lv2") + " jalv.gtk3 -l " + quoted(start) + " </dev/null >" + quoted(log) +
        " 2>&1 & P=$!\n"
        "for i in $(seq 600); do [ -e " + quoted(stop) + " ] && break; sleep 0.1; done\n"
        "kill $P 2>/dev/null; wait $P 2>/dev/null; " + testsupport::kPrivateJackStop + "exit 0\n";
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        execlp("unshare", "unshare", "--mount", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    struct Stopper {
        pid_t pid;
        fs::path stop;
        ~Stopper() { finish(); }
        void finish() {
            if (pid <= 0) return;
            std::ofstream(stop).put('\n');
            for (int i = 0; i < 100 && pid > 0; ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) pid = 0;
                else std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            pid = 0;
        }
    } stopper{runner, stop};

    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    Found ui;
    for (int attempt = 0; attempt < 150 && ui.window == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        findUi(display, DefaultRootWindow(display), ui);
    }
    ASSERT_NE(ui.window, 0u) << "no embedded editor; jalv said:\n" << readAll(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a few idles: drawn

    // The screen where no control lies shows the background picture.
    const std::vector<uint32_t> shot = testsupport::windowPixels(
        display, DefaultRootWindow(display), CRect{ui.x, ui.y, ui.x + kWidth, ui.y + kHeight});
    ASSERT_EQ(shot.size(), static_cast<size_t>(kWidth * kHeight));
    const testsupport::BackgroundMatch background =
        testsupport::matchBackground([&](int x, int y) { return shot[static_cast<size_t>(y * kWidth + x)]; });
    ASSERT_TRUE(background.loaded);
    EXPECT_GT(background.same, background.outside * 99 / 100)
        << background.same << " of " << background.outside << " background pixels";

    // The wave menu shows the file: choosing the file's entry leaves it as it was.
    const CRect waveMenu = testsupport::rectOf(seqsynth::kParamSeqBType);
    auto menuPixels = [&] {
        return testsupport::windowPixels(display, DefaultRootWindow(display),
                                         CRect{ui.x + waveMenu.left, ui.y + waveMenu.top, ui.x + waveMenu.right,
                                               ui.y + waveMenu.bottom});
    };
    auto pick = [&](int32_t entry) {
        static const CRect list = testsupport::waveListRect({wave.string()});
        clickAt(display, ui, testsupport::centreOf(waveMenu), 200);
        clickAt(display, ui, CPoint{list.left + 10, list.top + 1 + 13 * entry + 6}, 0);
    };
    // The plug-in's answer may come a few idles late on a busy machine: what the menu settles on.
    auto settled = [&] {
        std::vector<uint32_t> last = menuPixels();
        for (int same = 0, tries = 0; same < 4 && tries < 60; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<uint32_t> now = menuPixels();
            same = now == last ? same + 1 : 0;
            last = std::move(now);
        }
        return last;
    };
    const std::vector<uint32_t> shown = settled();
    pick(layout::kWaveFirstLoadedEntry);
    EXPECT_TRUE(settled() == shown) << "the wave menu did not show the restored file";

    // A real click on the arpeggio switch.
    CRect arp{};
    for (const layout::ControlRow& row : layout::kControls)
        if (row.tag == seqsynth::kParamArpOnOff) arp = row.rect;
    clickAt(display, ui, testsupport::centreOf(arp));
    // jalv's File > Save (Ctrl+S) writes the plug-in's port values into a state folder.
    const std::string x = "timeout 20 ";  // DISPLAY is set: xdotool works on our server
    ASSERT_EQ(std::system((x + "xdotool search --sync --limit 1 --name '^seqsynth$' windowfocus --sync key ctrl+s").c_str()),
              0);
    ASSERT_EQ(std::system((x + "xdotool search --sync --limit 1 --name 'Save State' >/dev/null").c_str()),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(std::system((x + "xdotool type --delay 10 " + quoted(state)).c_str()), 0);
    // The location entry's completion may take the first Return.
    for (int attempt = 0; attempt < 4 && !fs::exists(state / "state.ttl"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_EQ(std::system((x + "xdotool key Return").c_str()), 0);
        for (int wait = 0; wait < 20 && !fs::exists(state / "state.ttl"); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(fs::exists(state / "state.ttl")) << readAll(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string saved = readAll(state / "state.ttl");
    const double before = seqsynth::describeParameter(seqsynth::kParamArpOnOff)->defaultValue;
    const std::optional<double> after = savedPortValue(saved, "arponoff");
    ASSERT_TRUE(after.has_value()) << saved;
    EXPECT_EQ(*after, 1.0 - before) << "the click did not reach the plug-in's port";
    // Nothing else moved; the file is in the state, and the wave port inside its range.
    EXPECT_EQ(savedPortValue(saved, "oscasrc"), seqsynth::describeParameter(seqsynth::kParamOscASrc)->defaultValue);
    EXPECT_EQ(savedPortValue(saved, "seqbtype"), kPortShape);
    EXPECT_NE(saved.find("table.wav"), std::string::npos) << saved;

    // And the entry shown was the file's, not the port's shape.
    pick(kPortShape);
    EXPECT_FALSE(settled() == shown);
    XCloseDisplay(display);
    stopper.finish();
    fs::remove_all(dir);
}

}  // namespace
