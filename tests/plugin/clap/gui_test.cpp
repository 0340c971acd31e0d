// seqsynth.clap's editor in the tests' CLAP host: created and embedded in a window of the
// test's own on a private Xvfb, served from the host's timers, worked with real pointer input
// (XTest), and what reaches the host's output events and the sound.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "editor/editor_host.h"
#include "editor/gui/bitmap.h"
#include "editor/gui/frame.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/gui/notice.h"
#include "editor/gui/zoom_setting.h"
#include "editor/layout.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"
#include "engine/synth.h"
#include "engine/wav_import.h"
#include "tests/editor/fake_dialog.h"
#include "tests/editor/private_config.h"
#include "tests/plugin/clap/clap_fixture.h"
#include "tests/plugin/clap/editor_pictures.h"
#include "tests/support/audio_thread_counters.h"
#include "tests/support/editor_places.h"
#include "tests/support/wave_bytes.h"

// Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/x11_parent.h"

namespace claptest {
namespace {

namespace layout = seqsynth::layout;
constexpr int32_t kWidth = layout::kWindowWidth;
constexpr int32_t kHeight = layout::kWindowHeight;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kFrames = kBlock * 16;

clap_id idOfIndex(int32_t index) {
    return fnv1a(std::string(seqsynth::describeParameter(index)->symbol));
}

using testsupport::centreOf;
using testsupport::rectOf;
using testsupport::waveListRect;

// Oscillator B's table alone at full volume: operator "B" on every step, no pulse; the
// arpeggio and the table are heard.
std::vector<VstChange> audibleB() {
    std::vector<VstChange> out = {{0, seqsynth::kParamSeqBSqSa, 0.0f},
                                  {0, seqsynth::kParamBVolume, 1.0f},
                                  {0, seqsynth::kParamVolume, 1.0f}};
    for (int32_t step = 0; step < 10; ++step) out.push_back({0, seqsynth::kParamComb0 + step, 0.09f});
    return out;
}

class ClapGui : public testsupport::X11ParentTest {
protected:
    // A screen that holds the window at 3 ×.
    static void SetUpTestSuite() {
        xvfb_ = new testsupport::Xvfb("1600x800x24");
        if (!xvfb_->display().empty()) setenv("DISPLAY", xvfb_->display().c_str(), 1);
    }

    void SetUp() override {
        openParent(kWidth, kHeight);
        if (IsSkipped() || HasFatalFailure()) return;
        synth_ = std::make_unique<Instance>(module(), host_);
        ASSERT_NE(synth_->plugin(), nullptr);
        gui_ = synth_->gui();
        ASSERT_NE(gui_, nullptr);
    }

    void TearDown() override {
        synth_.reset();
        closeParent();
    }

    const clap_plugin_t* plugin() const { return synth_->plugin(); }

    void openGui() {
        ASSERT_TRUE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false));
        embedGui();
    }
    // After create (and set_scale): into the parent, shown.
    void embedGui() {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent_;
        ASSERT_TRUE(gui_->set_parent(plugin(), &window));
        ASSERT_TRUE(gui_->show(plugin()));
        pump();
    }

    // The parent's content once it shows `expected`, or as it is after a while.
    std::vector<uint32_t> settledScreenshot(const std::vector<uint32_t>& expected) {
        std::vector<uint32_t> shot;
        for (int attempt = 0; attempt < 20 && shot != expected; ++attempt) {
            pump(2);
            shot = screenshot();
        }
        return shot;
    }

    // The host's timers while the server delivers what it was sent.
    void pump(int rounds = 8) override {
        for (int i = 0; i < rounds; ++i) {
            XSync(display_, False);
            const std::vector<clap_id> timers = host_.timers;
            for (clap_id id : timers) synth_->timerSupport()->on_timer(plugin(), id);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    void flushAudible() {
        std::vector<ParamChange> changes;
        for (const VstChange& c : audibleB())
            changes.push_back({0, idOfIndex(c.index), seqsynth::toEditor(c.index, c.value)});
        synth_->flush(changes);
    }

    // The gestures and values the host heard, as "begin id", "value id v", "end id".
    std::vector<std::string> heard() {
        std::vector<std::string> out;
        for (const SentEvent& e : synth_->sent) {
            EXPECT_EQ(e.time, 0u);
            if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) out.push_back("begin " + std::to_string(e.id));
            if (e.type == CLAP_EVENT_PARAM_GESTURE_END) out.push_back("end " + std::to_string(e.id));
            if (e.type == CLAP_EVENT_PARAM_VALUE)
                out.push_back("value " + std::to_string(e.id) + " " + std::to_string(e.value));
        }
        synth_->sent.clear();
        return out;
    }

    // The parent as a host makes it for a window of width × height.
    void resizeParent(int width, int height) {
        XResizeWindow(display_, parent_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        width_ = width;
        height_ = height;
        XSync(display_, False);
    }

    // The size of the editor's window as the server has it.
    std::pair<int, int> childSize() {
        const std::vector<Window> kids = children();
        XWindowAttributes attributes{};
        if (kids.size() != 1 || !XGetWindowAttributes(display_, kids[0], &attributes)) return {0, 0};
        return {attributes.width, attributes.height};
    }

    std::pair<uint32_t, uint32_t> reportedSize() {
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui_->get_size(plugin(), &width, &height));
        return {width, height};
    }

    // What the host hears of a click on the arpeggio switch, in a window drawn at `factor`.
    std::vector<std::string> heardOfArpClickAt(int32_t factor) {
        const CPoint at = centreOf(rectOf(seqsynth::kParamArpOnOff));
        synth_->flush({});
        heard();
        click(CPoint{at.x * factor, at.y * factor});
        synth_->flush({});
        return heard();
    }

    void rightClick(CPoint where) {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), where.x, where.y, 0);
        XTestFakeButtonEvent(display_, 3, True, 0);
        XTestFakeButtonEvent(display_, 3, False, 0);
        XSync(display_, False);
        pump(3);
    }

    PrivateConfig config_;  // the user's zoom, the test's own
    TestHost host_;
    std::unique_ptr<Instance> synth_;
    const clap_plugin_gui_t* gui_ = nullptr;
};

TEST_F(ClapGui, OffersOneEmbeddedX11WindowOfOneSize) {
    struct Api {
        const char* api;
        bool floating;
        bool supported;
    };
    const Api kApis[] = {{CLAP_WINDOW_API_X11, false, true},    {CLAP_WINDOW_API_X11, true, false},
                         {CLAP_WINDOW_API_WAYLAND, false, false}, {CLAP_WINDOW_API_WIN32, false, false},
                         {nullptr, false, false}};
    for (const Api& a : kApis) {
        SCOPED_TRACE(a.api ? a.api : "null");
        EXPECT_EQ(gui_->is_api_supported(plugin(), a.api, a.floating), a.supported) << a.floating;
        if (!a.supported) {
            EXPECT_FALSE(gui_->create(plugin(), a.api, a.floating)) << a.floating;
        }
    }
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui_->get_preferred_api(plugin(), &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);

    const size_t timers = host_.timers.size();
    ASSERT_TRUE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false)) << "a second editor";
    EXPECT_EQ(host_.timers.size(), timers + 1);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui_->get_size(plugin(), &width, &height));
    EXPECT_EQ(width, 525u);
    EXPECT_EQ(height, 244u);
    EXPECT_FALSE(gui_->can_resize(plugin()));
    clap_gui_resize_hints_t hints{true, true, false, 0, 0};
    ASSERT_TRUE(gui_->get_resize_hints(plugin(), &hints));
    EXPECT_FALSE(hints.can_resize_horizontally);
    EXPECT_FALSE(hints.can_resize_vertically);
    EXPECT_FALSE(gui_->set_size(plugin(), 600, 300));
    EXPECT_TRUE(gui_->set_size(plugin(), 525, 244));
    width = 800;
    height = 100;
    ASSERT_TRUE(gui_->adjust_size(plugin(), &width, &height));
    EXPECT_EQ(width, 525u);
    EXPECT_EQ(height, 244u);
    clap_window_t wayland{};
    wayland.api = CLAP_WINDOW_API_WAYLAND;
    wayland.ptr = reinterpret_cast<void*>(parent_);
    EXPECT_FALSE(gui_->set_parent(plugin(), &wayland));
    EXPECT_EQ(childCount(), 0u);
    gui_->destroy(plugin());
    EXPECT_EQ(host_.timers.size(), timers);

    // The editor lives on the host's timer: without one there is none.
    TestHost noTimers;
    noTimers.offerTimers = false;
    Instance other(module(), noTimers);
    ASSERT_NE(other.gui(), nullptr);
    EXPECT_FALSE(other.gui()->create(other.plugin(), CLAP_WINDOW_API_X11, false));
}

TEST_F(ClapGui, ShowsTheEditorInTheParentAndLeavesNoWindow) {
    const size_t timers = host_.timers.size();
    openGui();
    ASSERT_EQ(childCount(), 1u);

    // The window the toolkit draws for a new instance's values, the play settings among them.
    const std::vector<uint32_t> expected = toolkitDrawing(1.0);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kWidth * kHeight));
    const std::vector<uint32_t> shot = settledScreenshot(expected);
    EXPECT_EQ(shot, expected);

    EXPECT_TRUE(gui_->hide(plugin()));
    XSync(display_, False);
    EXPECT_EQ(childCount(), 0u);
    EXPECT_TRUE(gui_->show(plugin()));
    pump();
    EXPECT_EQ(childCount(), 1u);
    EXPECT_EQ(screenshot(), shot) << "shown again as it was";
    gui_->destroy(plugin());
    XSync(display_, False);
    EXPECT_EQ(childCount(), 0u);
    EXPECT_EQ(host_.timers.size(), timers);

    // A host that destroys the plug-in with its editor open.
    openGui();
    ASSERT_EQ(childCount(), 1u);
    synth_.reset();
    XSync(display_, False);
    EXPECT_EQ(childCount(), 0u);
    EXPECT_TRUE(host_.timers.empty());
}

// A click on the arpeggio switch: gesture begin, value, gesture end on the host's output events,
// in the next process (or, inactive, the next flush), and the sound has the arpeggio from the
// first sample of that block.
TEST_F(ClapGui, AClickOnASwitchReachesTheHostAndTheSound) {
    const clap_id arp = idOfIndex(seqsynth::kParamArpOnOff);
    std::vector<VstChange> withArp = audibleB();
    withArp.push_back({0, seqsynth::kParamArpOnOff, 1.0f});
    const std::vector<float> expected = vstRender(kFrames, kBlock, withArp);
    ASSERT_FALSE(sameBits(expected, vstRender(kFrames, kBlock, audibleB()))) << "the arpeggio is not heard";
    const std::vector<std::string> gesture = {"begin " + std::to_string(arp),
                                              "value " + std::to_string(arp) + " " + std::to_string(1.0),
                                              "end " + std::to_string(arp)};

    flushAudible();
    openGui();
    ASSERT_TRUE(synth_->activate());
    ASSERT_TRUE(synth_->startProcessing());
    EXPECT_TRUE(heard().empty());
    click(centreOf(rectOf(seqsynth::kParamArpOnOff)));
    EXPECT_GT(host_.flushRequests.load(), 0);
    EXPECT_EQ(synth_->value(arp), 0.0) << "applied before the host heard it";
    // The audio thread takes the edit without allocating, locking or calling the system.
    synth_->sent.reserve(64);
    synth_->countAudioCalls = true;
    const testsupport::CallCounts before = testsupport::CallCounts::now();
    EXPECT_TRUE(sameBits(synth_->render(kFrames, kBlock), expected));
    const testsupport::CallCounts calls = testsupport::CallCounts::now() - before;
    synth_->countAudioCalls = false;
    if (testsupport::kCountingCalls) {
        EXPECT_EQ(calls.total(), 0) << calls.describe();
    }
    EXPECT_EQ(heard(), gesture);
    EXPECT_EQ(synth_->value(arp), 1.0);

    // Inactive, the host's flush on the main thread carries it.
    synth_->stopProcessing();
    synth_->deactivate();
    click(centreOf(rectOf(seqsynth::kParamArpOnOff)));
    EXPECT_EQ(synth_->value(arp), 1.0);
    synth_->flush({});
    EXPECT_EQ(heard(), (std::vector<std::string>{gesture[0], "value " + std::to_string(arp) + " " + std::to_string(0.0),
                                                 gesture[2]}));
    EXPECT_EQ(synth_->value(arp), 0.0);
}

// The editor shows what the host sets, and says nothing back about it.
TEST_F(ClapGui, FollowsTheValuesTheHostSets) {
    const clap_id arp = idOfIndex(seqsynth::kParamArpOnOff);
    const CRect area = rectOf(seqsynth::kParamArpOnOff);
    openGui();
    const std::vector<uint32_t> off = screenshot(area);
    ASSERT_FALSE(off.empty());
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "processing" : "inactive");
        if (active) {
            ASSERT_TRUE(synth_->activate());
            ASSERT_TRUE(synth_->startProcessing());
        }
        synth_->flush({{0, arp, 1.0}});
        pump();
        EXPECT_NE(screenshot(area), off);
        if (active) synth_->process(nullptr, {}, kBlock, {{100, arp, 0.0}});
        else synth_->flush({{0, arp, 0.0}});
        pump();
        EXPECT_EQ(screenshot(area), off);
        EXPECT_TRUE(heard().empty());
    }
}

// File... in the wave menu: the desktop's dialog names a file, which is read on the main thread
// and played from the next block, as the VST 2 plug-in plays it.
TEST_F(ClapGui, FileLoadsTheChosenWaveForTheNextBlock) {
    char name[] = "/tmp/seqsynth-clap-gui-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = name;
    std::vector<int16_t> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 331);
    ASSERT_TRUE(testsupport::writeWave(path, {samples}));

    // The editor sends the first loaded file's entry, 13 / 100, after the load.
    constexpr float kFirstFileEntry = 0.13f;
    vsthost::VstPlugin vst;
    ASSERT_TRUE(vst.load(SEQSYNTH_SO));
    vst.start(44100.0, kBlock);
    for (const VstChange& c : audibleB()) vst.setParameter(c.index, c.value);
    ASSERT_EQ(vst.loadWave(path), 1);
    vst.setParameter(seqsynth::kParamSeqBType, kFirstFileEntry);
    std::vector<float> expected(kFrames);
    for (uint32_t done = 0; done < kFrames; done += kBlock) {
        float* outs[] = {expected.data() + done};
        vst.processReplacing(nullptr, outs, kBlock);
    }
    ASSERT_FALSE(sameBits(expected, vstRender(kFrames, kBlock, audibleB()))) << "the file is not heard";

    const CRect list = waveListRect();
    ASSERT_FALSE(list.isEmpty());
    FakeDialog dialog;
    dialog.answer(path + "\n");
    flushAudible();
    openGui();
    ASSERT_TRUE(synth_->activate());
    ASSERT_TRUE(synth_->startProcessing());
    click(centreOf(rectOf(seqsynth::kParamSeqBType)));
    click(CPoint{list.left + 10, list.top + 1 + 13 * layout::kWaveFileEntry + 6});
    ASSERT_TRUE(dialog.started());
    EXPECT_TRUE(sameBits(synth_->render(kFrames, kBlock), expected));
    const clap_id wave = idOfIndex(seqsynth::kParamSeqBType);
    const double entry = seqsynth::toEditor(seqsynth::kParamSeqBType, kFirstFileEntry);
    EXPECT_EQ(synth_->value(wave), entry);
    const auto sent = std::find_if(synth_->sent.begin(), synth_->sent.end(), [&](const SentEvent& e) {
        return e.type == CLAP_EVENT_PARAM_VALUE && e.id == wave;
    });
    ASSERT_NE(sent, synth_->sent.end());
    EXPECT_EQ(sent->value, entry);
    synth_->plugin()->on_main_thread(synth_->plugin());
    // A state saved now names the file.
    const std::optional<std::vector<uint8_t>> saved = synth_->save();
    ASSERT_TRUE(saved);
    const std::optional<seqsynth::SynthState> state = seqsynth::parseState(*saved);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->wavePath, path);
    std::filesystem::remove(path);
}

// A state naming a wave file that is gone shows "File Bad!" with the reader's reason in the
// middle of the window: when the window opens after the load, and when it is open already; once,
// not in each window opened later.
TEST_F(ClapGui, AStateWhoseWaveFileIsGoneShowsFileBadWithTheReason) {
    const std::string gone = "/tmp/seqsynth-clap-gui-no-such-folder/gone.wav";
    CBitmap* picture = new CBitmap(layout::kBadFilePicture);
    ASSERT_TRUE(picture->isLoaded());
    cairo_surface_t* surface = picture->surface();
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    std::vector<uint32_t> notice;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            notice.push_back(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                               y * cairo_image_surface_get_stride(surface))[x] &
                             0xffffffu);
    // Where the picture lies above the reason's line, as the toolkit places it.
    const std::string reason = seqsynth::readWaveFile(gone.c_str()).reason;
    ASSERT_FALSE(reason.empty());
    const CRect at = CNoticeView(picture, reason, CRect{0, 0, kWidth, kHeight}, std::chrono::seconds(1)).pictureRect();
    picture->forget();
    ASSERT_EQ(at.width(), w);
    ASSERT_NE(at, (CRect{(kWidth - w) / 2, (kHeight - h) / 2, (kWidth - w) / 2 + w, (kHeight - h) / 2 + h}))
        << "placed as without a caption";
    const auto showsNotice = [&] {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (screenshot(at) == notice) return true;
            pump(2);
        }
        return false;
    };

    std::optional<seqsynth::SynthState> state = seqsynth::parseState(*synth_->save());
    ASSERT_TRUE(state);
    state->wavePath = gone;
    state->values[seqsynth::kParamSeqBType] = 0.13f;
    const std::vector<uint8_t> bytes = seqsynth::serializeState(*state);

    ASSERT_TRUE(synth_->load(bytes));
    openGui();
    EXPECT_TRUE(showsNotice()) << "loaded before the window opened";
    gui_->destroy(plugin());
    openGui();
    EXPECT_FALSE(showsNotice()) << "shown again in the next window";
    ASSERT_TRUE(synth_->load(bytes));
    EXPECT_TRUE(showsNotice()) << "loaded while the window is open";
}

// set_scale before the size is asked: the window and get_size are the layout at the host's
// factor in physical pixels; factors outside 1 to 3 are refused and change nothing.
TEST_F(ClapGui, TheHostsScaleSetsTheWindowAndTheReportedSize) {
    struct Case {
        double factor;
        uint32_t width, height;
    };
    const Case kCases[] = {{1.0, 525, 244}, {1.25, 656, 305}, {1.5, 788, 366}, {2.0, 1050, 488}, {3.0, 1575, 732}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.factor);
        ASSERT_TRUE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false));
        EXPECT_EQ(reportedSize(), (std::pair<uint32_t, uint32_t>{525, 244})) << "before set_scale";
        ASSERT_TRUE(gui_->set_scale(plugin(), c.factor));
        EXPECT_FALSE(gui_->can_resize(plugin()));
        EXPECT_EQ(reportedSize(), (std::pair{c.width, c.height}));
        for (double refused : {0.5, 3.5, 0.0, -2.0, static_cast<double>(NAN)}) {
            EXPECT_FALSE(gui_->set_scale(plugin(), refused)) << refused;
        }
        EXPECT_EQ(reportedSize(), (std::pair{c.width, c.height}));
        EXPECT_TRUE(gui_->set_size(plugin(), c.width, c.height));
        EXPECT_FALSE(gui_->set_size(plugin(), 525 * 4, 244 * 4));
        resizeParent(static_cast<int>(c.width), static_cast<int>(c.height));
        embedGui();
        EXPECT_EQ(childSize(), (std::pair{static_cast<int>(c.width), static_cast<int>(c.height)}));
        gui_->destroy(plugin());
    }
}

// At 2 × the window shows what the toolkit draws at 2 × (sharp, not a blown-up 1 × picture), and
// a click at physical coordinates reaches the control drawn there.
TEST_F(ClapGui, AtTwiceTheSizeItShowsTheToolkitsDrawingAndClicksLandWhereTheyLook) {
    const std::vector<uint32_t> expected = toolkitDrawing(2.0);
    ASSERT_EQ(expected.size(), size_t{1050} * 488);
    resizeParent(1050, 488);
    ASSERT_TRUE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui_->set_scale(plugin(), 2.0));
    embedGui();
    const std::vector<uint32_t> shot = settledScreenshot(expected);
    size_t differing = 0;
    for (size_t i = 0; i < std::min(shot.size(), expected.size()); ++i) differing += shot[i] != expected[i];
    EXPECT_EQ(shot.size(), expected.size());
    EXPECT_EQ(differing, 0u) << "of " << expected.size() << " pixels";
    if (const char* keep = std::getenv("SEQSYNTH_CLAP_SCREENSHOT")) writePng(keep, shot, 1050, 488);

    const clap_id arp = idOfIndex(seqsynth::kParamArpOnOff);
    EXPECT_EQ(heardOfArpClickAt(2), (std::vector<std::string>{"begin " + std::to_string(arp),
                                                 "value " + std::to_string(arp) + " " + std::to_string(1.0),
                                                 "end " + std::to_string(arp)}));
}

// The user's zoom (the background's menu) asks the host for the new size: granted, the window
// and get_size take it; refused, the window stays as it was and keeps working. The choice is
// kept for later windows either way.
TEST_F(ClapGui, TheUsersZoomAsksTheHostAndARefusalKeepsTheWindowAsItWas) {
    // Where the zoom menu lists its entries for a right-click at `place`.
    const CPoint place{300, 60};
    const CRect list = testsupport::zoomListRect(place);
    ASSERT_FALSE(list.isEmpty());
    constexpr int32_t k200 = 3;  // 100, 125, 150, 200 %
    const CPoint entry200{list.left + 10, list.top + 1 + 13 * k200 + 6};

    for (bool granted : {true, false}) {
        SCOPED_TRACE(granted ? "granted" : "refused");
        host_.resizeRequests.clear();
        host_.onResizeRequest = [&](uint32_t width, uint32_t height) {
            if (granted) resizeParent(static_cast<int>(width), static_cast<int>(height));
            return granted;
        };
        resizeParent(kWidth, kHeight);
        ASSERT_NO_FATAL_FAILURE(openGui());
        ASSERT_EQ(reportedSize(), (std::pair<uint32_t, uint32_t>{525, 244}));
        rightClick(place);
        click(entry200);
        EXPECT_EQ(host_.resizeRequests, (std::vector<std::pair<uint32_t, uint32_t>>{{1050, 488}}));
        EXPECT_EQ(config_.contents(), "zoom=200\n");
        const std::pair<uint32_t, uint32_t> size = granted ? std::pair<uint32_t, uint32_t>{1050, 488}
                                                           : std::pair<uint32_t, uint32_t>{525, 244};
        EXPECT_EQ(reportedSize(), size);
        pump();
        EXPECT_EQ(childSize(), (std::pair{static_cast<int>(size.first), static_cast<int>(size.second)}));
        // A click still lands on the control drawn under it.
        const clap_id arp = idOfIndex(seqsynth::kParamArpOnOff);
        const std::vector<std::string> events = heardOfArpClickAt(granted ? 2 : 1);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].rfind("value " + std::to_string(arp) + " ", 0), 0u) << events[1];
        gui_->destroy(plugin());
        // The next window opens at the zoom chosen, without asking.
        host_.resizeRequests.clear();
        ASSERT_TRUE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false));
        EXPECT_EQ(reportedSize(), (std::pair<uint32_t, uint32_t>{1050, 488}));
        EXPECT_TRUE(host_.resizeRequests.empty());
        gui_->destroy(plugin());
        ASSERT_TRUE(gui::saveZoom(gui::kZoomAutomatic));
    }
}

// A host that makes its frame the reported size in logical pixels of its own (Qtractor under
// Qt's high-DPI scaling: times its device ratio) and gives no scale: the plug-in asks for the
// size in the host's units that fits its window, and later sizes go in those units. A frame of
// the reported size, one larger but not the same multiple both ways, or a host that gave its
// scale, is left alone; after a refusal the window works on at its size.
TEST_F(ClapGui, AFrameAMultipleOfTheReportedSizeIsAskedToFitTheWindow) {
    using Size = std::pair<uint32_t, uint32_t>;
    struct Case {
        const char* name;
        double hostScale;  // 0: none given
        int frameWidth, frameHeight;  // what the host makes of the reported 1050 x 488
        bool grant;
        std::vector<Size> requests;
        Size reported;  // get_size afterwards
    };
    const Case kCases[] = {
        {"device ratio 2", 0.0, 2100, 976, true, {{525, 244}}, {525, 244}},
        {"device ratio 1.5", 0.0, 1575, 732, true, {{700, 325}}, {700, 325}},
        {"refused", 0.0, 2100, 976, false, {{525, 244}}, {1050, 488}},
        {"the reported size", 0.0, 1050, 488, true, {}, {1050, 488}},
        {"larger, not in proportion", 0.0, 1400, 700, true, {}, {1050, 488}},
        {"the host gave its scale", 2.0, 2100, 976, true, {}, {1050, 488}},
    };
    const CPoint place{300, 60};  // on the background: the zoom menu (found at 1 x)
    const CRect list = testsupport::zoomListRect(place);
    ASSERT_FALSE(list.isEmpty());
    ASSERT_TRUE(gui::saveZoom(200));  // the window at 2 x without a host factor
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const double ratio = c.frameWidth / 1050.0;
        host_.resizeRequests.clear();
        host_.onResizeRequest = [&](uint32_t width, uint32_t height) {
            if (c.grant) resizeParent(static_cast<int>(std::lround(width * ratio)), static_cast<int>(std::lround(height * ratio)));
            return c.grant;
        };
        ASSERT_TRUE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false));
        if (c.hostScale > 0.0) {
            ASSERT_TRUE(gui_->set_scale(plugin(), c.hostScale));
        }
        ASSERT_EQ(reportedSize(), (Size{1050, 488}));
        resizeParent(c.frameWidth, c.frameHeight);
        ASSERT_NO_FATAL_FAILURE(embedGui());
        pump();
        EXPECT_EQ(host_.resizeRequests, c.requests);
        EXPECT_EQ(reportedSize(), c.reported);
        EXPECT_TRUE(gui_->set_size(plugin(), c.reported.first, c.reported.second));
        EXPECT_EQ(childSize(), (std::pair{1050, 488}));
        if (c.grant && !c.requests.empty()) {
            EXPECT_EQ(std::pair(width_, height_), (std::pair{1050, 488})) << "the frame fits";
        }
        // A click lands on the control drawn under it.
        const clap_id arp = idOfIndex(seqsynth::kParamArpOnOff);
        const std::vector<std::string> events = heardOfArpClickAt(2);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1].rfind("value " + std::to_string(arp) + " ", 0), 0u) << events[1];
        gui_->destroy(plugin());
    }

    // After the host's units are known, the user's zoom asks in them: 100 % of a window of
    // 525 x 244 is 262.5 x 122 of them, rounded.
    resizeParent(1050, 488);
    host_.resizeRequests.clear();
    host_.onResizeRequest = [&](uint32_t width, uint32_t height) {
        resizeParent(static_cast<int>(width * 2), static_cast<int>(height * 2));
        return true;
    };
    ASSERT_TRUE(gui_->create(plugin(), CLAP_WINDOW_API_X11, false));
    resizeParent(2100, 976);
    ASSERT_NO_FATAL_FAILURE(embedGui());
    pump();
    ASSERT_EQ(reportedSize(), (Size{525, 244}));
    rightClick(CPoint{place.x * 2, place.y * 2});
    click(CPoint{(list.left + 10) * 2, (list.top + 1 + 6) * 2});  // "100 %"
    EXPECT_EQ(host_.resizeRequests, (std::vector<Size>{{525, 244}, {263, 122}}));
    EXPECT_EQ(reportedSize(), (Size{263, 122}));
    EXPECT_EQ(childSize(), (std::pair{525, 244}));
    gui_->destroy(plugin());
}

// While the host renders, the editor lights each sequencer's current step, where the engine in
// the test's own process, given the same values and samples, says it plays.
TEST_F(ClapGui, TheLitStepsFollowWhatIsRendered) {
    // Short steps, the three sequencers apart: A of 2 beats, B of 3, the operators of 5.
    const std::pair<int32_t, float> kValues[] = {{30, 0.1f}, {31, 0.2f}, {32, 0.4f}, {48, 0.18f}};
    seqsynth::Synth twin;
    std::vector<ParamChange> changes;
    for (const auto& [index, value] : kValues) {
        twin.setParameter(index, value);
        changes.push_back({0, idOfIndex(index), seqsynth::toEditor(index, value)});
    }
    synth_->flush(changes);
    openGui();
    ASSERT_TRUE(synth_->activate());
    ASSERT_TRUE(synth_->startProcessing());
    std::vector<float> scratch(kBlock);
    const auto showsTwinsSteps = [&] {
        const seqsynth::PlayPosition p = twin.playPosition();
        const int32_t rowTop[3] = {30, 151, 108};  // A's notes, B's, the operators
        for (int attempt = 0; attempt < 50; ++attempt) {
            pump(2);
            const std::vector<uint32_t> shot = screenshot();
            bool all = true;
            for (int32_t x = 0; x < 3; ++x)
                for (int32_t step = 0; step < 10; ++step)
                    all &= (shot[static_cast<size_t>(rowTop[x] * kWidth + 11 + 40 * step)] == 0xffc800u) ==
                           (step == p.step[x]);
            if (all) return true;
        }
        return false;
    };
    constexpr uint32_t kTick = 16317;  // 0.37 s
    std::vector<std::array<int32_t, 3>> seen;
    for (int tick = 0; tick < 3; ++tick) {
        SCOPED_TRACE(tick);
        for (uint32_t done = 0; done < kTick; done += kBlock) {
            const uint32_t n = std::min(kBlock, kTick - done);
            synth_->render(n, n);
            twin.process(nullptr, scratch.data(), static_cast<int32_t>(n));
        }
        EXPECT_TRUE(showsTwinsSteps());
        const seqsynth::PlayPosition p = twin.playPosition();
        seen.push_back({p.step[0], p.step[1], p.step[2]});
    }
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << "0.37 s apart";
}

// With "Clock" at "Host transport", a start mid-song, a locate and a loop jump light the steps a
// play from the cycle's start at the host's tempo would have reached there (the engine's own play
// in the test's process, as many samples into its cycle).
TEST_F(ClapGui, TheLitStepsAreTheHostsAfterAStartALocateAndALoopJump) {
    constexpr double kTempo = 120.0;
    constexpr double kQuartersPerSample = kTempo / 60.0 / 44100.0;
    constexpr uint32_t kRenderAfter = 4096;  // played on after the move
    struct Case {
        const char* name;
        double before;  // where the host plays first (NaN: stopped)
        double after;   // where it moves to
        uint32_t flags;
    };
    const Case kCases[] = {{"start mid-song", NAN, 6.3, kPlayingTransport},
                           {"locate", 1.1, 29.6, kPlayingTransport},
                           {"loop jump", 7.7, 4.2, kPlayingTransport | CLAP_TRANSPORT_IS_LOOP_ACTIVE}};
    const auto stepsAfter = [](int64_t samples) {
        seqsynth::Synth own;
        own.setParameter(seqsynth::kParamBpm, seqsynth::toStored(seqsynth::kParamBpm, kTempo));
        own.reDeriveAndReset();
        std::vector<float> out(4096);
        while (samples > 0) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(samples, 4096));
            own.process(nullptr, out.data(), n);
            samples -= n;
        }
        const seqsynth::PlayPosition p = own.playPosition();
        return std::array<int32_t, 3>{p.step[0], p.step[1], p.step[2]};
    };
    const int32_t rowTop[3] = {30, 151, 108};  // A's notes, B's, the operators
    const auto litSteps = [&] {
        const std::vector<uint32_t> shot = screenshot();
        std::array<int32_t, 3> lit{-1, -1, -1};
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t step = 0; step < 10; ++step)
                if (shot[static_cast<size_t>(rowTop[x] * kWidth + 11 + 40 * step)] == 0xffc800u) lit[x] = step;
        return lit;
    };
    synth_->flush({{0, idOfIndex(seqsynth::kParamClock), 2.0}});
    openGui();
    ASSERT_TRUE(synth_->activate());
    ASSERT_TRUE(synth_->startProcessing());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A while where the host was first, then the move at a block's start, then on from there.
        for (uint32_t done = 0; done < 8192; done += kBlock) {
            const uint32_t flags = std::isnan(c.before) ? c.flags & ~uint32_t{CLAP_TRANSPORT_IS_PLAYING} : c.flags;
            const clap_event_transport_t t =
                transportAt((std::isnan(c.before) ? 0.0 : c.before) + done * kQuartersPerSample, kTempo, flags);
            synth_->process(nullptr, {}, kBlock, std::vector<HostEvent>{}, &t);
        }
        for (uint32_t done = 0; done < kRenderAfter; done += kBlock) {
            const clap_event_transport_t t = transportAt(c.after + done * kQuartersPerSample, kTempo, c.flags);
            synth_->process(nullptr, {}, kBlock, std::vector<HostEvent>{}, &t);
            pump(1);
        }
        // Samples into the one-measure cycle at the end: away from any step's edge.
        const double quarters = std::fmod(c.after + kRenderAfter * kQuartersPerSample, 4.0);
        const auto into = static_cast<int64_t>(std::llround(quarters / kQuartersPerSample));
        const std::array<int32_t, 3> expected = stepsAfter(into);
        ASSERT_EQ(stepsAfter(into - 300), expected) << "too near a step's edge to tell";
        ASSERT_EQ(stepsAfter(into + 300), expected) << "too near a step's edge to tell";
        std::array<int32_t, 3> lit{};
        for (int attempt = 0; attempt < 30 && (lit = litSteps()) != expected; ++attempt) pump(2);
        EXPECT_EQ(lit, expected);
    }
}

// "Clock", "Keys" and "Root" are in the window: a choice in the Clock menu reaches the host as a
// gesture and the value, and what the host sets is shown.
TEST_F(ClapGui, ThePlaySettingsAreEditedInTheWindowAndFollowTheHost) {
    const clap_id clock = idOfIndex(seqsynth::kParamClock);
    const CRect list = testsupport::playSettingListRect(seqsynth::kParamClock);
    ASSERT_FALSE(list.isEmpty());
    openGui();
    click(centreOf(rectOf(seqsynth::kParamClock)));
    click(CPoint{list.left + 10, list.top + 1 + 13 * 2 + 6});  // "Host transport"
    synth_->flush({});
    EXPECT_EQ(heard(), (std::vector<std::string>{"begin " + std::to_string(clock),
                                                 "value " + std::to_string(clock) + " " + std::to_string(2.0),
                                                 "end " + std::to_string(clock)}));
    EXPECT_EQ(synth_->value(clock), 2.0);

    synth_->flush({{0, idOfIndex(seqsynth::kParamKeys), 1.0}, {0, idOfIndex(seqsynth::kParamRoot), 48.0}});
    const std::vector<uint32_t> expected = toolkitDrawing(
        1.0, {{seqsynth::kParamClock, 2.0f}, {seqsynth::kParamKeys, 1.0f}, {seqsynth::kParamRoot, 48.0f}});
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(settledScreenshot(expected), expected);
    EXPECT_TRUE(heard().empty()) << "the host's own changes are not sent back";
}

}  // namespace
}  // namespace claptest
