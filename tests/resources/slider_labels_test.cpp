// The editor's labelled sliders, drawn on the headless platform at every place of their handles:
// each time a whole copy of the label, exactly as scripts/draw_resources.py --labels draws it
// alone, must show where the handle is not.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor/gui/bitmap.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/gui/slider.h"
#include "editor/layout.h"
#include "editor/seq_synth_editor.h"
#include "plugin/vst2/seq_synth_edit.h"

namespace layout = seqsynth::layout;

namespace {

// Pictures a handle moves over that carry a label; the level bar (138) has none.
const std::set<int32_t> kLabelled = {130, 131, 132, 133, 134, 139, 140, 141};
constexpr int32_t kLevelBar = 138;

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

uint32_t pixel(cairo_surface_t* s, int32_t x, int32_t y) {
    uint32_t p;
    std::memcpy(&p, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + 4 * x, sizeof p);
    return p & 0xffffffu;
}

// Whether the screen shows patch with its top left at (left, top), as far as it lies within clip.
bool patchAt(cairo_surface_t* screen, cairo_surface_t* patch, int32_t left, int32_t top,
             const CRect& clip = CRect{0, 0, layout::kWindowWidth, layout::kWindowHeight}) {
    for (int32_t y = 0; y < cairo_image_surface_get_height(patch); ++y)
        for (int32_t x = 0; x < cairo_image_surface_get_width(patch); ++x)
            if (clip.contains(CPoint{left + x, top + y}) && pixel(screen, left + x, top + y) != pixel(patch, x, y))
                return false;
    return true;
}

// Whether the whole label lies somewhere inside the slider, clear of the handle.
bool wholeLabelShows(cairo_surface_t* screen, cairo_surface_t* label, const CRect& slider, const CRect& handle) {
    const int32_t w = cairo_image_surface_get_width(label);
    const int32_t h = cairo_image_surface_get_height(label);
    for (int32_t top = slider.top; top + h <= slider.bottom; ++top)
        for (int32_t left = slider.left; left + w <= slider.right; ++left)
            if (!CRect{left, top, left + w, top + h}.intersects(handle) && patchAt(screen, label, left, top))
                return true;
    return false;
}

class SliderLabelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        synth.editor()->setPlatform(&platform);
        ASSERT_TRUE(synth.editor()->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        synth.editor()->idle();
    }
    void TearDown() override { synth.editor()->close(); }

    CHorizontalSlider* slider(int32_t tag) const {
        for (CControl* c : synth.editor()->getFrame()->getViews())
            if (c->getTag() == tag) return dynamic_cast<CHorizontalSlider*>(c);
        return nullptr;
    }

    SeqSynthEdit synth{hostCallback};
    std::unique_ptr<CBitmap, void (*)(CBitmap*)> handlePicture{new CBitmap(layout::kHandlePicture),
                                                               [](CBitmap* b) { b->forget(); }};
    gui::HeadlessPlatform platform;
};

TEST_F(SliderLabelsTest, AWholeLabelShowsBesideTheHandleWhereverItStands) {
    for (const layout::ControlRow& row : layout::kControls) {
        if (row.kind != layout::Kind::kSlider) continue;
        SCOPED_TRACE(testing::Message() << "slider " << row.tag << ", picture " << row.picture);
        if (row.picture == kLevelBar) continue;
        ASSERT_TRUE(kLabelled.count(row.picture)) << "a slider picture this test does not know";

        const std::string path = std::string(SEQSYNTH_LABELS_DIR) + "/label-" + std::to_string(row.picture) + ".png";
        cairo_surface_t* label = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(label), CAIRO_STATUS_SUCCESS) << path;
        CHorizontalSlider* control = slider(row.tag);
        ASSERT_NE(control, nullptr);

        const int32_t handleWidth = handlePicture->getWidth();
        ASSERT_GT(handleWidth, 0);
        std::vector<int32_t> hidden;
        for (int32_t place = row.minX; place <= row.maxX; ++place) {
            const float fraction = static_cast<float>(place - row.minX) / static_cast<float>(row.maxX - row.minX);
            // As the host writes it; the editor's sliders are anchored right.
            synth.setParameter(row.tag, 1.0f - fraction);
            ASSERT_EQ(control->handleLeft(), place);
            synth.editor()->idle();
            cairo_surface_t* screen = platform.window()->screen();
            cairo_surface_flush(screen);
            // The handle drawn where the slider says, so the screen is this place's.
            ASSERT_TRUE(patchAt(screen, handlePicture->surface(), place, row.rect.top + 1, row.rect))
                << "handle at " << place;
            // The handle's columns over the slider's whole height: a copy must clear it sideways.
            const CRect handle{place, row.rect.top, place + handleWidth, row.rect.bottom};
            if (!wholeLabelShows(screen, label, row.rect, handle)) hidden.push_back(place);
        }
        EXPECT_TRUE(hidden.empty()) << hidden.size() << " handle places hide part of every copy, the first at x "
                                    << (hidden.empty() ? 0 : hidden.front());
        cairo_surface_destroy(label);
    }
}

}  // namespace
