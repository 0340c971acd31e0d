// seqsynth.clap's editor in the tests' CLAP host: created and embedded in a window of the
// test's own on a private Xvfb, served from the host's timers, worked with real pointer input
// (XTest), and what reaches the host's output events and the sound.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "editor/editor_host.h"
#include "editor/gui/bitmap.h"
#include "editor/gui/frame.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/layout.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"
#include "engine/synth.h"
#include "tests/editor/fake_dialog.h"
#include "tests/plugin/clap/clap_fixture.h"
#include "tests/support/audio_thread_counters.h"
#include "tests/support/editor_places.h"
#include "tests/support/wave_bytes.h"

#include "tests/support/editor_background.h"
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
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent_;
        ASSERT_TRUE(gui_->set_parent(plugin(), &window));
        ASSERT_TRUE(gui_->show(plugin()));
        pump();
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

TEST_F(ClapGui, ShowsTheBackgroundInTheParentAndLeavesNoWindow) {
    const size_t timers = host_.timers.size();
    openGui();
    ASSERT_EQ(childCount(), 1u);

    // The background picture shows where no control lies.
    const std::vector<uint32_t> shot = screenshot();
    ASSERT_EQ(shot.size(), static_cast<size_t>(kWidth * kHeight));
    const testsupport::BackgroundMatch background =
        testsupport::matchBackground([&](int x, int y) { return shot[static_cast<size_t>(y * kWidth + x)]; });
    ASSERT_TRUE(background.loaded);
    EXPECT_GT(background.same, background.outside * 99 / 100) << background.same << " of " << background.outside;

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

// A state naming a wave file that is gone shows "File Bad!" in the middle of the window: when
// the window opens after the load, and when it is open already; once, not in each window opened later.
TEST_F(ClapGui, AStateWhoseWaveFileIsGoneShowsFileBad) {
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
    picture->forget();
    const CRect centre{(kWidth - w) / 2, (kHeight - h) / 2, (kWidth - w) / 2 + w, (kHeight - h) / 2 + h};
    const auto showsNotice = [&] {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (screenshot(centre) == notice) return true;
            pump(2);
        }
        return false;
    };

    std::optional<seqsynth::SynthState> state = seqsynth::parseState(*synth_->save());
    ASSERT_TRUE(state);
    state->wavePath = "/tmp/seqsynth-clap-gui-no-such-folder/gone.wav";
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

}  // namespace
}  // namespace claptest
