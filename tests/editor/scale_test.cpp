// The editor at other scales than 1 on the headless platform: the conversion between layout and
// device pixels, the order of the scale's sources, the window's size, its pictures against the
// project's golden images, pointer input at device coordinates, and the user's zoom menu.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/gui/headless/headless_platform.h"
#include "editor/gui/scale.h"
#include "editor/gui/zoom_setting.h"
#include "editor/layout.h"
#include "editor/seq_synth_editor.h"
#include "tests/editor/fake_synth.h"
#include "tests/editor/private_config.h"

namespace layout = seqsynth::layout;

namespace {

TEST(Scale, EveryDevicePixelBelongsToTheLayoutPixelWhoseRectangleHoldsIt) {
    for (double factor : {1.0, 1.1, 1.25, 1.333, 1.5, 1.75, 2.0, 2.25, 2.5, 3.0}) {
        SCOPED_TRACE(factor);
        const gui::Scale scale(factor);
        EXPECT_EQ(scale.toDevice(0), 0);
        EXPECT_EQ(scale.toDevice(layout::kWindowWidth),
                  static_cast<int32_t>(std::lround(layout::kWindowWidth * factor)));
        for (int32_t device = -4; device < scale.toDevice(layout::kWindowWidth) + 4; ++device) {
            const int32_t x = scale.toLayout(device);
            ASSERT_LE(scale.toDevice(x), device) << device;
            ASSERT_GT(scale.toDevice(x + 1), device) << device;
        }
        // So a click lands on a control exactly where the control is drawn.
        for (const layout::ControlRow& row : layout::kControls) {
            const CRect d = scale.toDevice(row.rect);
            ASSERT_FALSE(d.isEmpty());
            for (int32_t y = d.top - 1; y <= d.bottom; ++y)
                for (int32_t x = d.left - 1; x <= d.right; ++x)
                    ASSERT_EQ(row.rect.contains(scale.toLayout(CPoint{x, y})), d.contains(CPoint{x, y}))
                        << "tag " << row.tag << " at " << x << "," << y;
        }
    }
}

TEST(Scale, FactorsOutsideOneToThreeAreClamped) {
    struct Case {
        double given, factor;
    };
    const Case kCases[] = {{0.5, 1.0}, {1.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}, {4.0, 3.0},
                           {NAN, 1.0}, {INFINITY, 1.0}, {-2.0, 1.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(gui::Scale(c.given).factor(), c.factor);
    }
}

TEST(Scale, TheDesktopsDpiGivesAQuarterStep) {
    struct Case {
        double dpi, factor;
    };
    const Case kCases[] = {{96, 1.0}, {120, 1.25}, {144, 1.5}, {168, 1.75}, {192, 2.0}, {288, 3.0},
                           {110, 1.25}, {100, 1.0}, {72, 1.0}, {500, 3.0}, {0, 0.0}, {-96, 0.0}, {NAN, 0.0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(gui::scaleFromDpi(c.dpi), c.factor);
    }
}

TEST(Scale, TheFirstSourceThatGivesAFactorDecides) {
    struct Case {
        double host;
        int32_t zoom;
        double system;
        double factor;
    };
    const Case kCases[] = {
        {1.5, 200, 2.0, 1.5},  // an explicit host factor wins over everything
        {1.0, 200, 2.0, 1.0},  // even 1
        {0.0, 200, 1.5, 2.0},  // no host factor: the user's zoom
        {0.0, gui::kZoomAutomatic, 1.5, 1.5},  // Automatic: the desktop's
        {0.0, gui::kZoomAutomatic, 0.0, 1.0},  // nothing at all
        {-1.0, 125, 0.0, 1.25},
        {NAN, gui::kZoomAutomatic, 3.0, 3.0},
        {5.0, 0, 0.0, 3.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.host << " " << c.zoom << " " << c.system);
        EXPECT_EQ(gui::chooseScale(c.host, c.zoom, c.system).factor(), c.factor);
    }
}

TEST(ZoomSetting, KeptUnderTheUsersConfigFolder) {
    PrivateConfig config;
    EXPECT_EQ(gui::zoomSettingPath(), config.file());
    EXPECT_EQ(gui::loadZoom(), gui::kZoomAutomatic) << "nothing kept yet";
    ASSERT_TRUE(gui::saveZoom(150));
    EXPECT_EQ(config.contents(), "zoom=150\n");
    EXPECT_EQ(gui::loadZoom(), 150);
    ASSERT_TRUE(gui::saveZoom(gui::kZoomAutomatic));
    EXPECT_EQ(config.contents(), "zoom=auto\n");
    EXPECT_EQ(gui::loadZoom(), gui::kZoomAutomatic);
    EXPECT_FALSE(gui::saveZoom(50));
    EXPECT_FALSE(gui::saveZoom(400));

    // What another version or a hand wrote.
    struct Case {
        const char* text;
        int32_t zoom;
    };
    const Case kCases[] = {{"zoom=175\n", 175}, {"# mine\nzoom=300", 300}, {"zoom=1000\n", gui::kZoomAutomatic},
                           {"zoom=big\n", gui::kZoomAutomatic}, {"zoom=20x\n", gui::kZoomAutomatic},
                           {"", gui::kZoomAutomatic}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        std::ofstream(config.file(), std::ios::trunc) << c.text;
        EXPECT_EQ(gui::loadZoom(), c.zoom);
    }
}

TEST(ZoomSetting, WithoutXdgConfigHomeItGoesUnderHome) {
    PrivateConfig config;
    const char* home = std::getenv("HOME");
    const std::string kept = home ? home : "";
    setenv("HOME", "/home/someone", 1);
    for (const char* xdg : {"", "relative/folder"}) {
        SCOPED_TRACE(xdg);
        setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(gui::zoomSettingPath(), "/home/someone/.config/seqsynth/editor.conf");
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(gui::zoomSettingPath(), "/home/someone/.config/seqsynth/editor.conf");
    unsetenv("HOME");
    EXPECT_EQ(gui::zoomSettingPath(), "");
    EXPECT_FALSE(gui::saveZoom(200));
    EXPECT_EQ(gui::loadZoom(), gui::kZoomAutomatic);
    if (home) setenv("HOME", kept.c_str(), 1);
}

uint32_t pixel(cairo_surface_t* s, int32_t x, int32_t y) {
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffffu;
}

int channel(uint32_t p, int shift) {
    return static_cast<int>((p >> shift) & 0xffu);
}

class ScaledEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        effect.loadTestValues();
        effect.takeLog();
        editor = effect.editor();
    }

    // Opens the window at the host's factor (0: none) and draws it.
    void openAt(double factor) {
        editor->setHostScale(factor);
        ASSERT_TRUE(editor->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        window = platform.window();
        ASSERT_NE(window, nullptr);
        editor->idle();
        effect.takeLog();
    }

    CControl* control(int32_t tag) { return effect.control(tag); }

    CPoint device(CPoint layoutPoint) const {
        const gui::Scale& scale = editor->getFrame()->scale();
        return CPoint{scale.toDevice(layoutPoint.x), scale.toDevice(layoutPoint.y)};
    }

    cairo_surface_t* screen() const {
        cairo_surface_flush(window->screen());
        return window->screen();
    }

    // A place on the background where no control lies.
    static CPoint backgroundPlace() {
        const CPoint place{300, 60};
        for (const layout::ControlRow& row : layout::kControls) EXPECT_FALSE(row.rect.contains(place));
        return place;
    }

    // Pops the zoom menu up with a right-click on the background.
    COptionMenu* popUpZoomMenu() {
        const CPoint at = device(backgroundPlace());
        window->press(at, gui::kButtonRight);
        window->release(at, gui::kButtonRight);
        editor->idle();
        return editor->getFrame()->getModalView() ? editor->getFrame()->getPopUpMenu() : nullptr;
    }

    // Pops the zoom menu up and chooses the entry-th zoom with the keyboard.
    void chooseZoomEntry(int32_t entry) {
        ASSERT_NE(popUpZoomMenu(), nullptr) << "no zoom menu";
        for (int i = 0; i < 10; ++i) window->key(gui::kKeyUp);
        for (int i = 0; i < entry; ++i) window->key(gui::kKeyDown);
        window->key(gui::kKeyReturn);
        editor->idle();
    }

    PrivateConfig config;
    gui::HeadlessPlatform platform;  // declared first: outlives the plug-in and its editor
    FakeSynth effect{&platform};
    SeqSynthEditor* editor = nullptr;
    gui::HeadlessWindow* window = nullptr;
};

TEST_F(ScaledEditorTest, WindowAndReportedSizeAreTheLayoutAtTheScale) {
    struct Case {
        double factor;
        int32_t width, height;
    };
    const Case kCases[] = {{1.0, 525, 244}, {1.25, 656, 305}, {1.5, 788, 366}, {2.0, 1050, 488}, {3.0, 1575, 732}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.factor);
        editor->setHostScale(c.factor);
        // Before open, as a host asks for it, and after.
        vst2::ERect* rect = nullptr;
        ASSERT_TRUE(effect.getEditor()->getRect(&rect));
        EXPECT_EQ(rect->right - rect->left, c.width);
        EXPECT_EQ(rect->bottom - rect->top, c.height);
        openAt(c.factor);
        EXPECT_EQ(window->width(), c.width);
        EXPECT_EQ(window->height(), c.height);
        EXPECT_EQ(editor->width(), c.width);
        EXPECT_EQ(editor->height(), c.height);
        EXPECT_EQ(cairo_image_surface_get_width(screen()), c.width);
        ASSERT_TRUE(effect.getEditor()->getRect(&rect));
        EXPECT_EQ(rect->right, c.width);
        EXPECT_EQ(rect->bottom, c.height);
        // The whole window was shown, at once.
        ASSERT_FALSE(window->invalidations().empty());
        EXPECT_EQ(window->invalidations().front(), (CRect{0, 0, c.width, c.height}));
        editor->close();
    }
}

TEST_F(ScaledEditorTest, AHostFactorGivenWhileOpenResizesTheWindowAtOnce) {
    openAt(0.0);
    EXPECT_EQ(window->width(), 525);
    window->clearInvalidations();
    editor->setHostScale(2.0);
    EXPECT_EQ(window->width(), 1050);
    EXPECT_EQ(window->height(), 488);
    EXPECT_EQ(editor->width(), 1050);
    ASSERT_FALSE(window->invalidations().empty()) << "drawn again at the new size";
    EXPECT_EQ(window->invalidations().back(), (CRect{0, 0, 1050, 488}));
    EXPECT_TRUE(effect.takeLog().empty()) << "the host, who asked, was asked again";
}

// A changed control is drawn again and shown in its own rectangle at the scale, and nothing more.
TEST_F(ScaledEditorTest, AChangedControlIsShownInItsRectangleAtTheScale) {
    for (double factor : {1.25, 2.0, 3.0}) {
        SCOPED_TRACE(factor);
        openAt(factor);
        window->clearInvalidations();
        effect.setParameter(13, static_cast<float>(factor) / 4.0f);  // a note field of sequencer B
        editor->idle();
        const gui::Scale scale(factor);
        EXPECT_EQ(window->invalidations(), std::vector<CRect>{scale.toDevice(control(13)->getRect())});
        editor->close();
    }
}

// The golden images are the project's own screenshots of the editor at the test values; set
// SEQSYNTH_WRITE_GOLDEN=1 to draw them anew after a deliberate change of the look.
TEST_F(ScaledEditorTest, ScreenshotsMatchTheGoldenImages) {
    struct Case {
        double factor;
        const char* file;
    };
    const Case kCases[] = {{1.0, "editor-100.png"}, {1.5, "editor-150.png"}, {2.0, "editor-200.png"},
                           {3.0, "editor-300.png"}};
    const bool write = std::getenv("SEQSYNTH_WRITE_GOLDEN") != nullptr;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        openAt(c.factor);
        const std::string golden = std::string(SEQSYNTH_GOLDEN_DIR) + "/" + c.file;
        if (write) {
            ASSERT_EQ(cairo_surface_write_to_png(screen(), golden.c_str()), CAIRO_STATUS_SUCCESS);
        }
        cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
        ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
        const int32_t width = cairo_image_surface_get_width(screen());
        const int32_t height = cairo_image_surface_get_height(screen());
        ASSERT_EQ(cairo_image_surface_get_width(expected), width);
        ASSERT_EQ(cairo_image_surface_get_height(expected), height);
        int32_t differing = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) differing += pixel(screen(), x, y) != pixel(expected, x, y);
        if (differing) {
            const std::string seen = std::string(SEQSYNTH_ARTEFACT_DIR) + "/seen-" + c.file;
            cairo_surface_write_to_png(screen(), seen.c_str());
            ADD_FAILURE() << differing << " pixels differ from " << golden << "; the window is in " << seen;
        }
        cairo_surface_destroy(expected);
        editor->close();
    }
}

// A picture brought down from 2 × is close to the 1 × one, and the 2 × one is drawn, not
// blown up: text and edges have pixels of their own there.
TEST_F(ScaledEditorTest, TwiceTheSizeIsDrawnSharpAndShowsTheSameFace) {
    openAt(1.0);
    cairo_surface_t* single = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 525, 244);
    {
        cairo_t* cr = cairo_create(single);
        cairo_set_source_surface(cr, screen(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(single);
    }
    editor->close();
    openAt(2.0);
    cairo_surface_t* twice = screen();

    // Text is drawn anew at each size, so its edges differ a little; everything else matches.
    double downscaledError = 0.0;
    int32_t farOff = 0;
    int32_t ownPixels = 0;
    for (int32_t y = 0; y < 244; ++y)
        for (int32_t x = 0; x < 525; ++x) {
            const uint32_t one = pixel(single, x, y);
            int worst = 0;
            for (int shift : {0, 8, 16}) {
                int sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        const int c = channel(pixel(twice, 2 * x + dx, 2 * y + dy), shift);
                        sum += c;
                        // A pixel that doubling the 1 × pixel would not give.
                        ownPixels += std::abs(c - channel(one, shift)) > 48;
                    }
                const double error = std::abs(sum / 4.0 - channel(one, shift));
                downscaledError += error;
                worst = std::max(worst, static_cast<int>(error));
            }
            farOff += worst > 128;
        }
    constexpr double kPixels = 525.0 * 244.0;
    EXPECT_LT(downscaledError / (kPixels * 3.0), 8.0) << "the 2 × face, brought down, is not the 1 × face";
    EXPECT_LT(farOff, kPixels * 0.02) << "the 2 × face, brought down, is not the 1 × face";
    EXPECT_GT(ownPixels, 2000) << "the 2 × face is the 1 × face with its pixels doubled";
    cairo_surface_destroy(single);
}

// The same gestures, at device coordinates of each scale, send the same values as at 1 ×.
TEST_F(ScaledEditorTest, ClicksAndDragsAtDeviceCoordinatesReachTheSameParameters) {
    auto gestures = [&](double factor) {
        openAt(factor);
        // The switch, the reset button and a slider dragged by its handle.
        const CRect onOff = control(58)->getRect();
        const CPoint inSwitch = device(CPoint{onOff.left + 3, onOff.top + 3});
        window->press(inSwitch);
        window->release(inSwitch);
        auto* slider = static_cast<CHorizontalSlider*>(control(42));
        const CPoint grip{slider->handleLeft() + 4, slider->getRect().top + 5};
        window->press(device(grip));
        window->move(device(CPoint{grip.x - 23, grip.y}));
        window->move(device(CPoint{grip.x - 46, grip.y + 30}));
        window->release(device(CPoint{grip.x - 46, grip.y + 30}));
        // A click on the strip away from the handle: the handle jumps there.
        const CRect strip = control(36)->getRect();
        window->press(device(CPoint{strip.left + 30, strip.top + 4}));
        window->release(device(CPoint{strip.left + 30, strip.top + 4}));
        // The last pixel row of a note field and the first row below it.
        const CRect field = control(3)->getRect();
        window->press(device(CPoint{field.left + 1, field.bottom - 1}));
        window->release(device(CPoint{field.left + 1, field.bottom - 1}));
        window->type("7");
        window->key(gui::kKeyReturn);
        editor->idle();
        std::vector<std::string> log = effect.takeLog();
        editor->close();
        return log;
    };
    const std::vector<std::string> single = gestures(1.0);
    for (const char* line : {"automate 58 1", "automate 42 0.695652187", "automate 36 0.75",
                             "automate 3 0.0700000003"})
        EXPECT_NE(std::find(single.begin(), single.end(), line), single.end()) << line;
    for (double factor : {1.25, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(factor);
        effect.loadTestValues();
        effect.takeLog();
        EXPECT_EQ(gestures(factor), single);
    }
}

TEST_F(ScaledEditorTest, TheZoomMenuResizesTheWindowAndTheChoiceSurvivesReopening) {
    openAt(0.0);
    ASSERT_EQ(window->width(), 525);
    COptionMenu* menu = popUpZoomMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getNbEntries(), 6);
    const char* const kEntries[] = {"100 %", "125 %", "150 %", "200 %", "300 %", "Automatic"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(menu->entry(i), kEntries[i]);
    EXPECT_EQ(menu->getCurrent(), 5) << "nothing kept yet: Automatic";
    window->key(gui::kKeyEscape);
    editor->idle();
    EXPECT_EQ(editor->getFrame()->getModalView(), nullptr);
    chooseZoomEntry(3);  // 200 %
    EXPECT_EQ(effect.takeLog(), std::vector<std::string>{"size 1050 488"});
    EXPECT_EQ(window->width(), 1050);
    EXPECT_EQ(window->height(), 488);
    EXPECT_EQ(editor->width(), 1050);
    EXPECT_EQ(editor->getFrame()->getModalView(), nullptr);
    EXPECT_EQ(config.contents(), "zoom=200\n");
    // Drawn at once at the new size, and still working: a click reaches its control.
    const uint32_t corner = pixel(screen(), 1049, 487);
    EXPECT_NE(corner, 0u);
    const CRect onOff = control(58)->getRect();
    window->press(device(CPoint{onOff.left + 3, onOff.top + 3}));
    window->release(device(CPoint{onOff.left + 3, onOff.top + 3}));
    editor->idle();
    EXPECT_EQ(effect.takeLog(), std::vector<std::string>{"automate 58 1"});

    editor->close();
    vst2::ERect* rect = nullptr;
    ASSERT_TRUE(effect.getEditor()->getRect(&rect));
    EXPECT_EQ(rect->right, 1050);
    openAt(0.0);
    EXPECT_EQ(window->width(), 1050) << "reopened at another size than the user chose";

    // Another instance, a later window: the same choice.
    gui::HeadlessPlatform otherPlatform;
    FakeSynth other{&otherPlatform};
    EXPECT_EQ(other.editor()->width(), 1050);

    chooseZoomEntry(5);  // Automatic: the desktop's factor, none here
    EXPECT_EQ(effect.takeLog(), std::vector<std::string>{"size 525 244"});
    EXPECT_EQ(window->width(), 525);
    EXPECT_EQ(config.contents(), "zoom=auto\n");
}

TEST_F(ScaledEditorTest, AHostThatRefusesTheSizeKeepsTheWindowWorkingAsItWas) {
    effect.hostResizes = false;
    openAt(0.0);
    chooseZoomEntry(2);  // 150 %
    EXPECT_EQ(effect.takeLog(), std::vector<std::string>{"size 788 366"});
    EXPECT_EQ(window->width(), 525);
    EXPECT_EQ(editor->width(), 525);
    EXPECT_EQ(editor->getFrame()->scale().factor(), 1.0);
    const CRect onOff = control(58)->getRect();
    window->press(CPoint{onOff.left + 3, onOff.top + 3});
    window->release(CPoint{onOff.left + 3, onOff.top + 3});
    editor->idle();
    EXPECT_EQ(effect.takeLog(), std::vector<std::string>{"automate 58 1"});
    // The choice is kept: the next window opens at it.
    EXPECT_EQ(config.contents(), "zoom=150\n");
    editor->close();
    openAt(0.0);
    EXPECT_EQ(window->width(), 788);
}

TEST_F(ScaledEditorTest, AnExplicitHostFactorOutranksTheZoomAndTheDesktop) {
    ASSERT_TRUE(gui::saveZoom(300));
    platform.setSystemScale(2.0);
    openAt(1.5);
    EXPECT_EQ(window->width(), 788);
    // The menu says who decides, in a line that cannot be chosen.
    COptionMenu* menu = popUpZoomMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->getNbEntries(), 7);
    EXPECT_EQ(menu->entry(0), "The host sets 150 %");
    EXPECT_FALSE(menu->isSelectable(0));
    EXPECT_EQ(menu->entry(menu->getCurrent()), "300 %");
    window->key(gui::kKeyEscape);
    editor->idle();
    chooseZoomEntry(0);  // 100 %: kept, but the host's factor stays
    EXPECT_TRUE(effect.takeLog().empty());
    EXPECT_EQ(window->width(), 788);
    EXPECT_EQ(config.contents(), "zoom=100\n");
    editor->close();
    openAt(0.0);  // the host withdraws its factor: the zoom
    EXPECT_EQ(window->width(), 525);
    editor->close();
    ASSERT_TRUE(gui::saveZoom(gui::kZoomAutomatic));
    openAt(0.0);  // and with Automatic, the desktop's
    EXPECT_EQ(window->width(), 1050);
}

// The desktop is asked once per window: the size a host asks for before open is the one open
// makes, and a change on the desktop reaches the next window.
TEST_F(ScaledEditorTest, TheDesktopsFactorIsReadOncePerWindow) {
    platform.setSystemScale(1.5);
    EXPECT_EQ(editor->width(), 788);
    platform.setSystemScale(2.0);
    EXPECT_EQ(editor->width(), 788);
    openAt(0.0);
    EXPECT_EQ(window->width(), 788);
    EXPECT_EQ(platform.systemScaleReads(), 1);
    editor->close();
    EXPECT_EQ(editor->width(), 1050);
    EXPECT_EQ(platform.systemScaleReads(), 2);
}

TEST_F(ScaledEditorTest, RightClicksOnControlsOrWithAListUpOpenNoZoomMenu) {
    openAt(0.0);
    const CRect field = control(3)->getRect();
    window->press(CPoint{field.left + 2, field.top + 2}, gui::kButtonRight);
    editor->idle();
    EXPECT_EQ(editor->getFrame()->getModalView(), nullptr);
    // A menu control's list is up: the right-click goes to the list, which it dismisses.
    const CRect menu = control(30)->getRect();
    window->press(CPoint{menu.left + 3, menu.top + 3});
    window->release(CPoint{menu.left + 3, menu.top + 3});
    editor->idle();
    ASSERT_NE(editor->getFrame()->getModalView(), nullptr);
    window->press(backgroundPlace(), gui::kButtonRight);
    editor->idle();
    EXPECT_EQ(editor->getFrame()->getModalView(), nullptr);
    EXPECT_TRUE(effect.takeLog().empty());
}

}  // namespace
