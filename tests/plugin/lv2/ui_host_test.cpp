// seqsynth_ui.so in a host of the test's own: loaded with dlopen, its window inside the test's
// window on a private Xvfb, worked with real pointer and key input (XTest), and what it writes
// to the plug-in's ports and shows for the plug-in's messages.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_host.h"
#include "editor/gui/bitmap.h"
#include "editor/gui/frame.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/layout.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"
#include "plugin/lv2/uris.h"
#include "tests/plugin/lv2/guarded_bytes.h"
#include "tests/support/editor_places.h"

#include "tests/support/editor_background.h"
#include "tests/support/test_helpers.h"
// Xlib's macros (None, Bool, Status) would break the headers above.
#include "tests/support/x11_parent.h"

namespace {

namespace lv2 = seqsynth::lv2;
namespace layout = seqsynth::layout;
// Plays the host's side of the LV2 UI interface and checks what crosses it. The fixture takes the
// descriptor from the module, instantiates it with the features a test chooses, and passes itself
// as the handle of the callbacks, so port writes, touches, the asked size and file requests
// collect in its vectors and fields. A test instantiates first, then sends input or a port event,
// lets the UI idle through pump(), and compares those records or a screenshot with what it
// expects. Records pile up from instantiation on, so tests that count later writes clear them
// first.
constexpr int32_t kWidth = layout::kWindowWidth;
constexpr int32_t kHeight = layout::kWindowHeight;

// Parameter ports lie in a row in index order: index 0 is kPortFirstParameter itself, index 3 the
// port three above it.
uint32_t portOf(int32_t index) { return lv2::kPortFirstParameter + static_cast<uint32_t>(index); }

using testsupport::centreOf;
using testsupport::rectOf;
using testsupport::waveListRect;

// One call of the UI's write function. Format 0 is LV2's plain float for a control port; otherwise
// it is the URID of a protocol, such as atom:eventTransfer.
struct Write {
    uint32_t port;
    uint32_t format;
    std::vector<uint8_t> bytes;
    // Gives 0.0f for anything that is not exactly four bytes, so a test that expects zero should
    // also check the number of writes or the format.
    float value() const {
        float v = 0.0f;
        if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }
};

struct Offer {
    bool parent = true;
    bool map = true;
    bool touch = true;
    bool resize = true;
    bool requestValue = false;
    float scaleFactor = 0.0f;  // passed as the ui:scaleFactor option where positive
};

class UiHost : public testsupport::X11ParentTest {
protected:
    void SetUp() override {
        openParent(kWidth, kHeight);
        // A fatal assertion or a skip inside openParent() returns only from that function, so it
        // has to be looked for here before the display is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // RTLD_NOW makes a missing symbol fail here with a message from dlerror() and not at some
        // later call; RTLD_LOCAL keeps the module's symbols from resolving those of libraries
        // loaded afterwards.
        module_ = dlopen(SEQSYNTH_LV2_BUNDLE "/seqsynth_ui.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(module_, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor_ = entry(0);
        ASSERT_NE(descriptor_, nullptr);
        EXPECT_STREQ(descriptor_->URI, lv2::kUiUri);
        // A host counts up from index 0 until it gets null, so the index after the last UI has to
        // answer null.
        EXPECT_EQ(entry(1), nullptr);
        idle_ = static_cast<const LV2UI_Idle_Interface*>(descriptor_->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle_, nullptr);
    }

    // Runs after a failed or skipped SetUp() too, hence the null checks. The order matters:
    // cleanup is code of the module and so comes before dlclose, and the UI's window goes before
    // the parent that holds it.
    void TearDown() override {
        if (ui_ != nullptr) descriptor_->cleanup(ui_);
        ui_ = nullptr;
        if (module_ != nullptr) dlclose(module_);
        closeParent();
    }

    bool instantiate(const Offer& offer) {
        std::vector<const LV2_Feature*> features;
        if (offer.parent) features.push_back(&parentFeature_);
        if (offer.map) features.push_back(&mapFeature_);
        if (offer.touch) features.push_back(&touchFeature_);
        if (offer.resize) features.push_back(&resizeFeature_);
        if (offer.requestValue) features.push_back(&requestFeature_);
        scaleFactor_ = offer.scaleFactor;
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, map(LV2_UI__scaleFactor), sizeof(float), map(LV2_ATOM__Float),
                       &scaleFactor_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        if (offer.scaleFactor > 0.0f) features.push_back(&optionsFeature_);
        features.push_back(nullptr);
        parentFeature_.data = reinterpret_cast<void*>(static_cast<uintptr_t>(parent_));
        ui_ = descriptor_->instantiate(descriptor_, lv2::kPluginUri, SEQSYNTH_LV2_BUNDLE "/", &UiHost::write, this,
                                       &widget_, features.data());
        pump();
        return ui_ != nullptr;
    }

    // The host's idle calls while the server delivers what it was sent.
    void pump(int rounds = 8) override {
        // XSync waits until the server has handled this connection's requests, injected input
        // included, and only then does the UI get its idle call. The default 8 rounds take at
        // least 32 ms. Without a UI the loop only syncs and sleeps.
        for (int i = 0; i < rounds; ++i) {
            XSync(display_, False);
            if (ui_ != nullptr) idle_->idle(ui_);
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    // Presses and releases one key without modifiers, so a character that needs Shift comes out as
    // the key's unshifted one. The key goes to whatever has the keyboard focus, so a field has to
    // be clicked first.
    void key(const char* keysym) {
        const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        XSync(display_, False);
        pump(2);
    }

    // X names digits and letters by the character itself but punctuation by a word: "2.5" becomes
    // the keys 2, period, 5. Other punctuation would need its own name here.
    void type(const std::string& text) {
        for (char c : text) {
            const std::string name = c == '.' ? "period" : c == '-' ? "minus" : std::string(1, c);
            key(name.c_str());
        }
    }

    // Does not pump, so the caller does that before it relies on what the UI shows.
    void controlPortEvent(int32_t index, float value) {
        descriptor_->port_event(ui_, lv2::kPortFirstParameter + static_cast<uint32_t>(index), sizeof value, 0, &value);
    }

    // The plug-in's notify messages: a load's outcome, the playing file.
    void notifyStatus(const char* outcome, const std::string& path, const char* reason = nullptr) {
        notify([&](LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_object(&forge, &frame, 0, map(lv2::kWaveStatusUri));
            lv2_atom_forge_key(&forge, map(lv2::kOutcomeUri));
            lv2_atom_forge_string(&forge, outcome, static_cast<uint32_t>(std::strlen(outcome)));
            lv2_atom_forge_key(&forge, map(lv2::kWaveUri));
            lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
            if (reason != nullptr) {
                lv2_atom_forge_key(&forge, map(lv2::kReasonUri));
                lv2_atom_forge_string(&forge, reason, static_cast<uint32_t>(std::strlen(reason)));
            }
            lv2_atom_forge_pop(&forge, &frame);
        });
    }
    void notifyPlaying(const std::string& path) {
        notify([&](LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_object(&forge, &frame, 0, map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, map(lv2::kWaveUri));
            lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
            lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
            lv2_atom_forge_pop(&forge, &frame);
        });
    }
    void notifyPosition(std::array<int32_t, 3> steps, int64_t samples) {
        notify([&](LV2_Atom_Forge& forge) {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_object(&forge, &frame, 0, map(lv2::kPlayPositionUri));
            lv2_atom_forge_key(&forge, map(lv2::kStepsUri));
            lv2_atom_forge_vector(&forge, sizeof(int32_t), map(LV2_ATOM__Int), 3, steps.data());
            lv2_atom_forge_key(&forge, map(lv2::kSamplesUri));
            lv2_atom_forge_long(&forge, samples);
            lv2_atom_forge_pop(&forge, &frame);
        });
    }
    template <typename Build>
    void notify(Build build) {
        std::vector<uint8_t> buffer(1024);
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map_);
        lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
        build(forge);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
        descriptor_->port_event(ui_, lv2::kPortNotify, lv2_atom_total_size(atom), map(LV2_ATOM__eventTransfer),
                                atom);
        pump();
    }

    // The path of the one patch:Set the UI wrote to the control port (since writes_ was last
    // cleared), or nullopt when it wrote no such message, or more than one.
    std::optional<std::string> patchSetPath() {
        const std::vector<Write> messages = writesTo(lv2::kPortControl);
        if (messages.size() != 1) return std::nullopt;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(messages[0].bytes.data());
        if (object->body.otype != map(LV2_PATCH__Set)) return std::nullopt;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(object, map(LV2_PATCH__value), &value, 0);
        if (value == nullptr || value->type != map(LV2_ATOM__Path)) return std::nullopt;
        return std::string(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
    }

    std::vector<Write> writesTo(uint32_t port) const {
        std::vector<Write> out;
        for (const Write& w : writes_)
            if (w.port == port) out.push_back(w);
        return out;
    }

    // Counts the pixels of the picture that differ from the screenshot when its top left corner is
    // laid at the given point; 0 is an exact match. The picture must lie wholly inside the window,
    // as the index is not checked: with a width of 525, pixel (3, 2) of a picture at (10, 20) is
    // read at 22 * 525 + 13 = 11563.
    static int pictureDifference(const std::vector<uint32_t>& shot, CBitmap& picture, CPoint at) {
        cairo_surface_t* surface = picture.surface();
        // Cairo wants a flush before the pixels are read directly. The stride is in bytes and may
        // exceed the row's width, so rows are found through it; the mask drops the top byte, which
        // holds no colour.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        int differs = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                differs += (reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffffu) !=
                           shot[static_cast<size_t>((at.y + y) * kWidth + at.x + x)];
        return differs;
    }

    // Gives 0, which is no window's ID, when there is no child and also when there is more than
    // one.
    Window childOfParent() {
        const std::vector<Window> kids = children();
        return kids.size() == 1 ? kids[0] : 0;
    }

    LV2_URID map(const char* uri) { return mapUri(this, uri); }

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<UiHost*>(handle)->uris_;
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        static_cast<UiHost*>(controller)->writes_.push_back({port, format, std::vector<uint8_t>(bytes, bytes + size)});
    }
    static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
        static_cast<UiHost*>(handle)->touches_.emplace_back(port, grabbed);
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height) {
        auto* self = static_cast<UiHost*>(handle);
        self->size_ = {width, height};
        return self->resizeAnswer_;
    }
    static LV2UI_Request_Value_Status request(LV2UI_Feature_Handle handle, LV2_URID key, LV2_URID,
                                              const LV2_Feature* const*) {
        static_cast<UiHost*>(handle)->requested_.push_back(key);
        return LV2UI_REQUEST_VALUE_SUCCESS;
    }

    void* module_ = nullptr;
    const LV2UI_Descriptor* descriptor_ = nullptr;
    const LV2UI_Idle_Interface* idle_ = nullptr;
    // Null before instantiate() and again after cleanup; pump() and TearDown() go by it.
    LV2UI_Handle ui_ = nullptr;
    LV2UI_Widget widget_ = nullptr;

    std::vector<std::string> uris_;
    std::vector<Write> writes_;
    std::vector<std::pair<uint32_t, bool>> touches_;
    std::pair<int, int> size_{0, 0};  // as the UI last asked for it
    int resizeAnswer_ = 0;           // what the host answers: 0 agrees
    std::vector<LV2_URID> requested_;

    LV2_URID_Map map_{this, &UiHost::mapUri};
    LV2UI_Touch touchData_{this, &UiHost::touch};
    LV2UI_Resize resizeData_{this, &UiHost::resize};
    LV2UI_Request_Value requestData_{this, &UiHost::request};
    LV2_Feature parentFeature_{LV2_UI__parent, nullptr};
    LV2_Feature mapFeature_{LV2_URID__map, &map_};
    LV2_Feature touchFeature_{LV2_UI__touch, &touchData_};
    LV2_Feature resizeFeature_{LV2_UI__resize, &resizeData_};
    LV2_Feature requestFeature_{LV2_UI__requestValue, &requestData_};
    float scaleFactor_ = 0.0f;
    std::array<LV2_Options_Option, 2> options_{};
    LV2_Feature optionsFeature_{LV2_OPTIONS__options, options_.data()};
};

TEST_F(UiHost, WithoutAParentThereIsNoUi) {
    Offer offer;
    offer.parent = false;
    EXPECT_FALSE(instantiate(offer));
    EXPECT_EQ(childCount(), 0u);
    EXPECT_TRUE(writes_.empty());
}

TEST_F(UiHost, OpensInsideTheParentAndAsksWhichFilePlays) {
    ASSERT_TRUE(instantiate({}));
    const Window child = childOfParent();
    ASSERT_NE(child, 0u);
    // For an X11 UI the widget is the window's ID in a pointer, not something to dereference.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(widget_), static_cast<uintptr_t>(child));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, child, &attributes));
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);
    EXPECT_EQ(size_, std::make_pair(kWidth, kHeight));
    const std::vector<Write> messages = writesTo(lv2::kPortControl);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].format, map(LV2_ATOM__eventTransfer));
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(messages[0].bytes.data());
    // Makes sure a full object header is there before any of it is read through the cast pointer.
    ASSERT_GE(messages[0].bytes.size(), sizeof(LV2_Atom_Object));
    EXPECT_EQ(object->atom.type, map(LV2_ATOM__Object));
    EXPECT_EQ(object->body.otype, map(LV2_PATCH__Get));
    // The size the atom states for itself must be the size that was sent, with nothing cut off or
    // left over.
    EXPECT_EQ(lv2_atom_total_size(&object->atom), messages[0].bytes.size());

    // The background picture shows where no control lies.
    const std::vector<uint32_t> shot = screenshot();
    ASSERT_EQ(shot.size(), static_cast<size_t>(kWidth * kHeight));
    const testsupport::BackgroundMatch background =
        testsupport::matchBackground([&](int x, int y) { return shot[static_cast<size_t>(y * kWidth + x)]; });
    ASSERT_TRUE(background.loaded);
    // More than 99 percent must match: of 1000 pixels outside the controls, at least 991. As the
    // comparison is strict, it also fails if no pixel was compared.
    EXPECT_GT(background.same, background.outside * 99 / 100) << background.same << " of " << background.outside;
}

// Without URIDs no atom message can be typed, so even the question at opening stays out, while
// control ports need only format 0.
TEST_F(UiHost, WithoutUridMapTheControlsStillWrite) {
    Offer offer;
    offer.map = false;
    ASSERT_TRUE(instantiate(offer));
    EXPECT_TRUE(writesTo(lv2::kPortControl).empty());
    click(centreOf(rectOf(seqsynth::kParamArpOnOff)));
    EXPECT_EQ(writesTo(portOf(seqsynth::kParamArpOnOff)).size(), 1u);
    EXPECT_TRUE(writesTo(lv2::kPortControl).empty());
}

TEST_F(UiHost, ASwitchClickWritesTheOtherValueOfThePortTheHostSet) {
    ASSERT_TRUE(instantiate({}));
    const uint32_t port = portOf(seqsynth::kParamArpOnOff);
    for (const float set : {1.0f, 0.0f, 1.0f}) {
        SCOPED_TRACE(set);
        controlPortEvent(seqsynth::kParamArpOnOff, set);
        pump();
        // Cleared after the pump, so that anything the port event itself set off is not counted as
        // the click's.
        writes_.clear();
        touches_.clear();
        click(centreOf(rectOf(seqsynth::kParamArpOnOff)));
        const std::vector<Write> written = writesTo(port);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].format, 0u);
        EXPECT_EQ(written[0].value(), 1.0f - set);
    }
}

TEST_F(UiHost, ADragIsBracketedByTouch) {
    ASSERT_TRUE(instantiate({}));
    const CRect volume = rectOf(seqsynth::kParamVolume);
    const uint32_t port = portOf(seqsynth::kParamVolume);
    // XTest moves the pointer in screen coordinates, and the control's own are used unchanged,
    // which counts on the parent lying at the screen's origin.
    XTestFakeMotionEvent(display_, DefaultScreen(display_), volume.left + 4, centreOf(volume).y, 0);
    // The pumps keep press, move and release in separate idles, so the UI handles them as a drag
    // and not as one batch.
    pump(3);
    XTestFakeButtonEvent(display_, 1, True, 0);
    pump(3);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), volume.left + 40, centreOf(volume).y, 0);
    pump(3);
    XTestFakeButtonEvent(display_, 1, False, 0);
    pump(3);
    ASSERT_FALSE(writesTo(port).empty());
    ASSERT_GE(touches_.size(), 2u);
    EXPECT_EQ(touches_.front(), std::make_pair(port, true));
    EXPECT_EQ(touches_.back(), std::make_pair(port, false));
    // Slider positions go out as they are: the port's unit is the position.
    const float written = writesTo(port).back().value();
    EXPECT_GT(written, 0.0f);
    EXPECT_LT(written, 1.0f);
}

TEST_F(UiHost, ATypedNumberGoesOutInEditorUnitsThatStoreWhatTheFieldStores) {
    ASSERT_TRUE(instantiate({}));
    struct Case { int32_t index; const char* text; std::optional<float> port; };
    const Case kCases[] = {
        {seqsynth::kParamNoteA0, "50", 50.0f},
        {seqsynth::kParamBpm, "140", 140.0f},
        {seqsynth::kParamNoteA0, "12.345", std::nullopt},  // more digits than the field shows
        {seqsynth::kParamArpRate, "7", std::nullopt},      // past the field's ceiling
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        writes_.clear();
        click(centreOf(rectOf(c.index)));
        type(c.text);
        key("Return");
        const std::vector<Write> written = writesTo(lv2::kPortFirstParameter + static_cast<uint32_t>(c.index));
        // One write for the whole entry: the click and the single keystrokes must not send values
        // of their own.
        ASSERT_EQ(written.size(), 1u);
        const float stored = *seqsynth::storedFromText(c.index, c.text);
        // The written value is put through toStored() and must give the very float the typed text
        // is stored as. Comparing bits allows no rounding and tells -0 from 0. The text must be
        // one storedFromText() accepts, as its result is dereferenced.
        EXPECT_EQ(std::bit_cast<uint32_t>(seqsynth::toStored(c.index, written[0].value())),
                  std::bit_cast<uint32_t>(stored));
        if (c.port) {
            EXPECT_EQ(written[0].value(), *c.port);
        }
    }
}

TEST_F(UiHost, ResetPressesAndReleasesTheTriggerInSeparateIdles) {
    ASSERT_TRUE(instantiate({}));
    // Pressed and released between two idles, as a quick click may be: the plug-in must
    // still see the press in some block, so the release waits for the next idle.
    const CPoint reset = centreOf(rectOf(layout::kResetTag));
    XTestFakeMotionEvent(display_, DefaultScreen(display_), reset.x, reset.y, 0);
    pump(3);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
    // Gives the events time to arrive, then idles exactly once. pump() would idle several times
    // and hide whether press and release came apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    idle_->idle(ui_);
    ASSERT_EQ(writesTo(lv2::kPortReset).size(), 1u);
    EXPECT_EQ(writesTo(lv2::kPortReset)[0].value(), 1.0f);
    pump();
    const std::vector<Write> written = writesTo(lv2::kPortReset);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].value(), 1.0f);
    EXPECT_EQ(written[1].value(), 0.0f);
}

TEST_F(UiHost, ARefusedLoadShowsFileBadAndWhyAndALoadDoesNot) {
    ASSERT_TRUE(instantiate({}));
    CBitmap* bad = new CBitmap(layout::kBadFilePicture);
    ASSERT_TRUE(bad->isLoaded());
    // The picture over a 16-pixel line of the reason, the two centred.
    constexpr int32_t kCaption = 16;
    const CPoint at{(kWidth - bad->getWidth()) / 2, (kHeight - bad->getHeight() - kCaption) / 2};
    const CRect caption{0, at.y + bad->getHeight(), kWidth, at.y + bad->getHeight() + kCaption};
    const std::vector<uint32_t> before = screenshot();
    ASSERT_FALSE(before.empty());
    EXPECT_GT(pictureDifference(before, *bad, at), 0);

    notifyStatus("loaded", "/tmp/level.wav");
    EXPECT_EQ(screenshot(), before);

    // The reader's words where the plug-in sends them, else the refusal's own.
    struct Case {
        const char* outcome;
        const char* reason;
    };
    const Case kCases[] = {{"refused: cannot open the file", "not a regular file"},
                           {"refused: cannot open the file", "no such file"},
                           {"refused: the host offers no worker", nullptr}};
    std::vector<std::vector<uint32_t>> captions;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.reason != nullptr ? c.reason : c.outcome);
        notifyStatus(c.outcome, "", c.reason);
        // Drawn at an idle: the picture in place and a caption unlike the ones before.
        int differs = -1;
        bool newWords = false;
        for (int attempt = 0; attempt < 50 && (differs != 0 || !newWords); ++attempt) {
            pump(2);
            differs = pictureDifference(screenshot(), *bad, at);
            const std::vector<uint32_t> words = screenshot(caption);
            newWords = std::find(captions.begin(), captions.end(), words) == captions.end();
            if (differs == 0 && newWords) captions.push_back(words);
        }
        EXPECT_EQ(differs, 0);
        EXPECT_TRUE(newWords) << "the caption did not change with the reason";
    }
    bad->forget();
}

TEST_F(UiHost, TheHostsFileRequestLoadsAndThenSelectsTheFile) {
    Offer offer;
    offer.requestValue = true;
    ASSERT_TRUE(instantiate(offer));
    static const CRect list = waveListRect();
    ASSERT_FALSE(list.isEmpty());
    const uint32_t wavePort = portOf(seqsynth::kParamSeqBType);
    click(centreOf(rectOf(seqsynth::kParamSeqBType)));
    click(CPoint{list.left + 10, list.top + 1 + 13 * layout::kWaveFileEntry + 6});
    ASSERT_EQ(requested_.size(), 1u);
    EXPECT_EQ(requested_[0], map(lv2::kWaveUri));
    // The host's dialog runs; the UI sent no file of its own.
    EXPECT_EQ(writesTo(lv2::kPortControl).size(), 1u);  // only the patch:Get at open
    for (const Write& w : writesTo(wavePort)) EXPECT_EQ(w.value(), 0.0f);  // the shown shape stays

    writes_.clear();
    const std::vector<uint32_t> shape = screenshot(rectOf(seqsynth::kParamSeqBType));
    notifyStatus("loaded", "/tmp/chosen.wav");
    notifyPlaying("/tmp/chosen.wav");
    // The menu shows the file, and the port keeps its shape: a file is no port value.
    EXPECT_TRUE(writes_.empty());
    EXPECT_NE(screenshot(rectOf(seqsynth::kParamSeqBType)), shape);

    // The file is now an entry of the menu: choosing it again loads it through a patch:Set.
    writes_.clear();
    const CRect longer = waveListRect({"/tmp/chosen.wav"});
    click(centreOf(rectOf(seqsynth::kParamSeqBType)));
    click(CPoint{longer.left + 10, longer.top + 1 + 13 * layout::kWaveFirstLoadedEntry + 6});
    EXPECT_EQ(patchSetPath(), "/tmp/chosen.wav");
}

// The wave menu shows what the plug-in says plays; the port holds a built-in shape throughout.
TEST_F(UiHost, TheWaveMenuShowsTheFileThatPlaysAndTheWavePortStaysInItsRange) {
    ASSERT_TRUE(instantiate({}));
    const int32_t wave = seqsynth::kParamSeqBType;
    const uint32_t wavePort = portOf(wave);
    auto menu = [&] { return screenshot(rectOf(wave)); };
    auto pick = [&](int32_t entry, const std::vector<std::string>& files) {
        const CRect list = waveListRect(files);
        click(centreOf(rectOf(wave)));
        click(CPoint{list.left + 10, list.top + 1 + 13 * entry + 6});
    };
    controlPortEvent(wave, 3.0f);
    pump();
    const std::vector<uint32_t> triphase = menu();
    writes_.clear();

    // A state restored with a file: the plug-in tells which file plays, as after jalv -l.
    notifyStatus("loaded", "/tmp/restored.wav");
    notifyPlaying("/tmp/restored.wav");
    const std::vector<uint32_t> file = menu();
    EXPECT_NE(file, triphase);
    // The host telling the port's value (as at opening) does not hide the file.
    controlPortEvent(wave, 5.0f);
    pump();
    EXPECT_EQ(menu(), file);
    EXPECT_TRUE(writes_.empty());

    // Choosing the file's entry shows what the plug-in showed: it was the file's entry.
    const std::vector<std::string> files = {"/tmp/restored.wav"};
    pick(layout::kWaveFirstLoadedEntry, files);
    pump();
    EXPECT_EQ(menu(), file);
    EXPECT_TRUE(writesTo(wavePort).empty());
    writes_.clear();

    // The shape the port holds already: only an empty path makes the plug-in build it again.
    pick(5, files);
    EXPECT_TRUE(writesTo(wavePort).empty());
    EXPECT_EQ(patchSetPath(), "");
    notifyPlaying("");
    const std::vector<uint32_t> ball = menu();
    EXPECT_NE(ball, file);
    EXPECT_NE(ball, triphase);

    // Another shape goes to the port, as any other edit.
    writes_.clear();
    pick(3, files);
    ASSERT_EQ(writesTo(wavePort).size(), 1u);
    EXPECT_EQ(writesTo(wavePort)[0].value(), 3.0f);
    EXPECT_TRUE(writesTo(lv2::kPortControl).empty());
    pump();
    EXPECT_EQ(menu(), triphase);
}

TEST_F(UiHost, AMessageWhosePathRunsPastItsBufferIsIgnored) {
    ASSERT_TRUE(instantiate({}));
    const std::vector<uint32_t> before = screenshot();
    // The plug-in's patch:Set of the playing file, its path claiming 100000 bytes with no zero
    // before the end of the buffer, which ends where an inaccessible page begins.
    const lv2test::PatchSetBytes sequence = lv2test::patchSetSequence(&map_, lv2::kWaveUri, "/tmp/level.wav");
    std::vector<uint8_t> object(sequence.bytes.begin() + static_cast<std::ptrdiff_t>(sequence.event),
                                sequence.bytes.end());
    const size_t value = sequence.value - sequence.event;
    lv2test::setWord(object, value, 100000);
    for (size_t i = value + sizeof(LV2_Atom); i < object.size(); ++i) object[i] = 'x';
    lv2test::GuardedBytes guarded(object);
    ASSERT_TRUE(guarded.ok());
    descriptor_->port_event(ui_, lv2::kPortNotify, static_cast<uint32_t>(guarded.size()),
                            map(LV2_ATOM__eventTransfer), guarded.data());
    pump();
    EXPECT_EQ(screenshot(), before);
}

// The plug-in's play position lights each sequencer's step while it moves; without news for
// half a second the steps go dark.
TEST_F(UiHost, ThePlayPositionLightsTheStepsWhileItMoves) {
    ASSERT_TRUE(instantiate({}));
    struct Field {
        int32_t tag;
        std::vector<uint32_t> unlit;
    };
    std::vector<Field> fields = {{seqsynth::kParamNoteA0 + 3, {}}, {seqsynth::kParamNoteA0 + 4, {}},
                                 {seqsynth::kParamNoteB0 + 6, {}}, {seqsynth::kParamComb0 + 9, {}}};
    for (Field& f : fields) f.unlit = screenshot(rectOf(f.tag));
    auto lit = [&](const Field& f) { return screenshot(rectOf(f.tag)) != f.unlit; };
    // Lit once the sample count moves: the first message alone does not say that audio runs.
    notifyPosition({3, 6, 9}, 1000);
    notifyPosition({3, 6, 9}, 1256);
    EXPECT_TRUE(lit(fields[0]));
    EXPECT_FALSE(lit(fields[1]));
    EXPECT_TRUE(lit(fields[2]));
    EXPECT_TRUE(lit(fields[3]));
    notifyPosition({4, 6, 9}, 2000);
    const auto lastNews = std::chrono::steady_clock::now();
    EXPECT_FALSE(lit(fields[0]));
    EXPECT_TRUE(lit(fields[1]));
    // A malformed position changes nothing: a step past the sequence.
    notifyPosition({12, 6, 9}, 3000);
    EXPECT_TRUE(lit(fields[1]));
    // The host stops running the plug-in: nothing comes, and the steps go dark.
    while (lit(fields[1]) && std::chrono::steady_clock::now() - lastNews < std::chrono::seconds(3)) pump(4);
    EXPECT_FALSE(lit(fields[1]));
    EXPECT_FALSE(lit(fields[3]));
    // The editor saw the news at an idle inside the last notify's pumping, up to a few
    // rounds before lastNews.
    EXPECT_GE(std::chrono::steady_clock::now() - lastNews, SeqSynthEditor::kStillTime - std::chrono::milliseconds(100));
}

// "Clock", "Keys" and "Root" are ports of their own: the editor shows them, writes them and
// follows the host's changes.
TEST_F(UiHost, ThePlaySettingsAreShownAndWrittenAsPorts) {
    ASSERT_TRUE(instantiate({}));
    const uint32_t clockPort = lv2::kPortFirstPlaySetting, keysPort = clockPort + 1, rootPort = clockPort + 2;
    EXPECT_EQ(clockPort, 67u);
    writes_.clear();
    const CRect list = testsupport::playSettingListRect(seqsynth::kParamClock);
    ASSERT_FALSE(list.isEmpty());
    click(centreOf(rectOf(seqsynth::kParamClock)));
    click(CPoint{list.left + 10, list.top + 1 + 13 * 2 + 6});  // "Host transport"
    ASSERT_EQ(writesTo(clockPort).size(), 1u);
    EXPECT_EQ(writesTo(clockPort)[0].value(), 2.0f);

    click(centreOf(rectOf(seqsynth::kParamRoot)));
    key("BackSpace");
    key("BackSpace");
    type("48");
    key("Return");
    ASSERT_FALSE(writesTo(rootPort).empty());
    EXPECT_EQ(writesTo(rootPort).back().value(), 48.0f);

    // The host's change shows.
    const std::vector<uint32_t> off = screenshot(rectOf(seqsynth::kParamKeys));
    descriptor_->port_event(ui_, keysPort, sizeof(float), 0, std::array<float, 1>{2.0f}.data());
    pump();
    EXPECT_NE(screenshot(rectOf(seqsynth::kParamKeys)), off);
    EXPECT_TRUE(writesTo(keysPort).empty());
}

TEST_F(UiHost, TheHostsScaleFactorOptionSizesTheWindow) {
    struct Case {
        float factor;  // 0: the host gives none
        int width, height;
    };
    const Case kCases[] = {{0.0f, 525, 244}, {1.25f, 656, 305}, {1.5f, 788, 366}, {2.0f, 1050, 488},
                           {3.0f, 1575, 732}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.factor);
        Offer offer;
        offer.scaleFactor = c.factor;
        ASSERT_TRUE(instantiate(offer));
        EXPECT_EQ(size_, std::make_pair(c.width, c.height));
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display_, childOfParent(), &attributes));
        EXPECT_EQ(attributes.width, c.width);
        EXPECT_EQ(attributes.height, c.height);
        descriptor_->cleanup(ui_);
        ui_ = nullptr;
        pump();
    }
}

// A place of the window where no control lies: a right-click there opens the zoom menu.
CPoint backgroundPoint() {
    for (int y = 4; y < kHeight; y += 4)
        for (int x = 4; x < kWidth / 2; x += 4) {
            bool free = true;
            for (const layout::ControlRow& row : layout::kControls)
                free = free && !CRect{row.rect.left - 2, row.rect.top - 2, row.rect.right + 2, row.rect.bottom + 2}
                                    .contains(CPoint{x, y});
            if (free) return CPoint{x, y};
        }
    return CPoint{-1, -1};
}

TEST_F(UiHost, TheUsersZoomAsksTheHostAndARefusalKeepsTheWindowAsItWas) {
    const testsupport::TempDir folder("lv2-ui-zoom");
    const std::string config = folder.path();  // the user's zoom is kept here, not in the tester's home
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const CPoint at = backgroundPoint();
    ASSERT_GE(at.x, 0);
    // Room for the window at 150 %, so that the server delivers clicks anywhere in it.
    width_ = 800;
    height_ = 380;
    XResizeWindow(display_, parent_, width_, height_);
    XSync(display_, False);
    // The menu's entries: 100 %, 125 %, 150 %, 200 %, 300 %, Automatic; at the window's scale.
    const CRect list = testsupport::zoomListRect(at);
    ASSERT_FALSE(list.isEmpty());
    auto zoomTo = [&](int entry, double scale) {
        auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
        click(CPoint{scaled(at.x), scaled(at.y)}, 3);
        click(CPoint{scaled(list.left + 10), scaled(list.top + 1 + 13 * entry + 6)});
    };
    auto windowSize = [&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, childOfParent(), &attributes);
        return std::make_pair(attributes.width, attributes.height);
    };
    ASSERT_TRUE(instantiate({}));
    zoomTo(2, 1.0);
    EXPECT_EQ(size_, std::make_pair(788, 366));
    EXPECT_EQ(windowSize(), std::make_pair(788, 366));
    // Clicks land at the scaled places.
    writes_.clear();
    const CPoint arp = centreOf(rectOf(seqsynth::kParamArpOnOff));
    click(CPoint{arp.x * 3 / 2, arp.y * 3 / 2});
    EXPECT_EQ(writesTo(portOf(seqsynth::kParamArpOnOff)).size(), 1u);
    descriptor_->cleanup(ui_);
    ui_ = nullptr;

    // The choice is kept: the next window opens at it. A host that refuses the next one leaves
    // the window at its size, and it still works there.
    size_ = {0, 0};
    ASSERT_TRUE(instantiate({}));
    EXPECT_EQ(size_, std::make_pair(788, 366));
    resizeAnswer_ = 1;
    zoomTo(0, 1.5);
    EXPECT_EQ(size_, std::make_pair(525, 244)) << "the host was not asked";
    EXPECT_EQ(windowSize(), std::make_pair(788, 366));
    writes_.clear();
    click(CPoint{arp.x * 3 / 2, arp.y * 3 / 2});
    EXPECT_EQ(writesTo(portOf(seqsynth::kParamArpOnOff)).size(), 1u);
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(UiHost, CleanupLeavesNoWindow) {
    ASSERT_TRUE(instantiate({}));
    ASSERT_EQ(childCount(), 1u);
    descriptor_->cleanup(ui_);
    // Keeps TearDown() from cleaning up the same handle a second time.
    ui_ = nullptr;
    XSync(display_, False);
    EXPECT_EQ(childCount(), 0u);
}

}  // namespace
