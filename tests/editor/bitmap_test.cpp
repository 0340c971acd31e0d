// Pictures load when first used, are decoded once per process and shared: by CBitmaps of one id,
// across threads, and between plug-in instances and their windows.
#include "editor/gui/bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "editor/gui/headless/headless_platform.h"
#include "editor/gui/scale.h"
#include "editor/layout.h"
#include "plugin/vst2/vst2_abi.h"
#include "resources/resources.h"
#include "tests/editor/fake_synth.h"

namespace {

constexpr int32_t kFirstId = 128;
constexpr int32_t kLastId = 142;

using Picture = std::unique_ptr<CBitmap, void (*)(CBitmap*)>;
Picture picture(int32_t id) {
    return Picture(new CBitmap(id), [](CBitmap* b) { b->forget(); });
}

std::array<int32_t, kLastId - kFirstId + 1> allDecodes() {
    std::array<int32_t, kLastId - kFirstId + 1> counts{};
    for (int32_t id = kFirstId; id <= kLastId; ++id) counts[id - kFirstId] = gui::pictureDecodes(id);
    return counts;
}

struct PngReader {
    seqsynth::ResourceData resource;
    size_t position = 0;
    static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
        auto* self = static_cast<PngReader*>(closure);
        if (length > self->resource.size - self->position) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, self->resource.data + self->position, length);
        self->position += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

// Whether the CBitmap shows exactly the pixels of its PNG of set (the factor a set is drawn
// at), decoded here on its own.
void expectPixelsOfResource(CBitmap& bitmap, int set = 1) {
    PngReader reader{seqsynth::findResource(bitmap.getResourceId(), set)};
    cairo_surface_t* reference = cairo_image_surface_create_from_png_stream(&PngReader::read, &reader);
    ASSERT_EQ(cairo_surface_status(reference), CAIRO_STATUS_SUCCESS);
    cairo_surface_t* shown = bitmap.surface(set);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(cairo_image_surface_get_width(shown), cairo_image_surface_get_width(reference));
    ASSERT_EQ(cairo_image_surface_get_height(shown), cairo_image_surface_get_height(reference));
    ASSERT_EQ(cairo_image_surface_get_format(shown), cairo_image_surface_get_format(reference));
    cairo_surface_flush(shown);
    const int32_t rowBytes = cairo_image_surface_get_width(reference) * 4;
    for (int32_t y = 0; y < cairo_image_surface_get_height(reference); ++y) {
        SCOPED_TRACE(y);
        ASSERT_EQ(std::memcmp(cairo_image_surface_get_data(shown) + y * cairo_image_surface_get_stride(shown),
                              cairo_image_surface_get_data(reference) +
                                  y * cairo_image_surface_get_stride(reference),
                              rowBytes),
                  0);
    }
    cairo_surface_destroy(reference);
}

TEST(Bitmap, DecodesOnFirstUseOnceAndSharesThePixels) {
    const int32_t id = 130;
    Picture first = picture(id);
    Picture second = picture(id);
    EXPECT_EQ(gui::pictureDecodes(id), 0) << "constructing a CBitmap decoded it";

    // The size comes from the PNG's header: no pixels needed yet.
    EXPECT_EQ(first->getWidth(), 104);
    EXPECT_EQ(first->getHeight(), 14);
    ASSERT_TRUE(second->isLoaded());
    EXPECT_EQ(gui::pictureDecodes(id), 0);
    ASSERT_NE(first->surface(), nullptr);
    EXPECT_EQ(gui::pictureDecodes(id), 1);
    ASSERT_NE(second->surface(), nullptr);
    EXPECT_EQ(gui::pictureDecodes(id), 1) << "a second CBitmap of the id decoded it again";
    // Each has its own surface over one copy of the pixels.
    EXPECT_NE(first->surface(), second->surface());
    EXPECT_EQ(cairo_image_surface_get_data(first->surface()), cairo_image_surface_get_data(second->surface()));
    expectPixelsOfResource(*second);

    // The pixels outlive every CBitmap: a later one finds them decoded.
    first.reset();
    second.reset();
    Picture later = picture(id);
    EXPECT_EQ(later->getWidth(), 104);
    expectPixelsOfResource(*later);
    EXPECT_EQ(gui::pictureDecodes(id), 1);
}

// The drawn sets are used as they are; a factor between them is made from the next larger set,
// once, at the layout size times the factor, and kept for later CBitmaps. The layout size stays.
TEST(Bitmap, EachScaleHasItsPictureMadeOnce) {
    const int32_t id = 137;  // 64 × 32, two frames
    Picture first = picture(id);
    for (int set : {2, 3}) {
        SCOPED_TRACE(set);
        expectPixelsOfResource(*first, set);
        EXPECT_EQ(gui::pictureDecodes(id, set), 1);
    }
    EXPECT_EQ(gui::pictureDecodes(id, 1.0), 0) << "the 1 × set was decoded for nothing";
    struct Case {
        double factor;
        int32_t width, height, largerSet;
    };
    const Case kCases[] = {{1.25, 80, 40, 2}, {1.5, 96, 48, 2}, {2.5, 160, 80, 3}, {1.1, 70, 35, 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.factor);
        cairo_surface_t* made = first->surface(c.factor);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(cairo_image_surface_get_width(made), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(made), c.height);
        EXPECT_EQ(gui::pictureDecodes(id, c.factor), 1);
        EXPECT_EQ(gui::pictureDecodes(id, c.largerSet), 1) << "the larger set was decoded again";
        Picture second = picture(id);
        cairo_surface_t* again = second->surface(c.factor);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(cairo_image_surface_get_data(again), cairo_image_surface_get_data(made));
        EXPECT_EQ(gui::pictureDecodes(id, c.factor), 1);
        EXPECT_EQ(first->getWidth(), 64);
        EXPECT_EQ(first->getHeight(), 32);
    }
}

TEST(Bitmap, IdsWithoutAPictureAreEmpty) {
    for (int32_t id : {-1, 0, 127, 143, 1000}) {
        SCOPED_TRACE(id);
        Picture none = picture(id);
        EXPECT_FALSE(none->isLoaded());
        EXPECT_EQ(none->surface(), nullptr);
        EXPECT_EQ(none->getWidth(), 0);
        EXPECT_EQ(none->getHeight(), 0);
        EXPECT_EQ(gui::pictureDecodes(id), 0);
    }
}

// Hosts open windows of several instances on several threads: the first use of an id at a
// scale on all of them at once makes its picture once, and every CBitmap shows the same pixels.
TEST(Bitmap, FirstUseOnManyThreadsAtOnceDecodesOnce) {
    const int32_t id = 128;
    constexpr int kThreads = 8;
    for (double factor : {1.0, 1.5, 3.0}) {
        SCOPED_TRACE(factor);
        std::vector<Picture> bitmaps;
        for (int i = 0; i < kThreads; ++i) bitmaps.push_back(picture(id));
        const gui::Scale scale(factor);
        const int32_t width = scale.toDevice(seqsynth::layout::kWindowWidth);
        const int32_t height = scale.toDevice(seqsynth::layout::kWindowHeight);
        std::vector<const unsigned char*> pixels(kThreads, nullptr);
        std::vector<cairo_surface_t*> screens;
        for (int i = 0; i < kThreads; ++i)
            screens.push_back(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
        std::barrier start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                cairo_surface_t* own = bitmaps[i]->surface(factor);
                if (!own) return;
                pixels[i] = cairo_image_surface_get_data(own);
                // Each thread's window draws the picture at the same time as the others.
                cairo_t* cr = cairo_create(screens[i]);
                cairo_set_source_surface(cr, own, 0, 0);
                cairo_paint(cr);
                cairo_destroy(cr);
                cairo_surface_flush(screens[i]);
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(gui::pictureDecodes(id, factor), 1);
        const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(screens[0])) * height;
        for (int i = 0; i < kThreads; ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(pixels[i], nullptr);
            EXPECT_EQ(pixels[i], pixels[0]);
            EXPECT_EQ(bitmaps[i]->getWidth(), seqsynth::layout::kWindowWidth);
            EXPECT_EQ(bitmaps[i]->getHeight(), seqsynth::layout::kWindowHeight);
            EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(screens[i]), pixels[0], bytes), 0);
            cairo_surface_destroy(screens[i]);
        }
    }
}

// Creating plug-in instances, as the entry point does, and asking for the window's size decodes
// nothing; the first window decodes what it draws, once; a second instance's window and a
// reopened one decode nothing more.
TEST(Bitmap, InstancesDecodeNothingAndTheirWindowsShareThePictures) {
    const auto atStart = allDecodes();
    gui::HeadlessPlatform platformA, platformB;
    auto first = std::make_unique<FakeSynth>(&platformA);
    auto second = std::make_unique<FakeSynth>(&platformB);
    vst2::ERect* rect = nullptr;
    first->dispatcher(vst2::effEditGetRect, 0, 0, &rect, 0.0f);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(allDecodes(), atStart) << "creating an instance decoded a picture";

    // Each control's picture and the background, drawn by the first idle; the "File Bad!"
    // notice waits until a file fails.
    ASSERT_TRUE(first->editor()->open(reinterpret_cast<void*>(uintptr_t{0x42})));
    first->editor()->idle();
    for (int32_t id = kFirstId; id <= kLastId; ++id) {
        SCOPED_TRACE(id);
        if (id == seqsynth::layout::kBadFilePicture)
            EXPECT_LE(gui::pictureDecodes(id), 1);
        else
            EXPECT_EQ(gui::pictureDecodes(id), 1);
    }
    const auto afterFirstWindow = allDecodes();

    ASSERT_TRUE(second->editor()->open(reinterpret_cast<void*>(uintptr_t{0x43})));
    second->editor()->idle();
    EXPECT_EQ(allDecodes(), afterFirstWindow) << "the second instance's window decoded again";
    // Both windows show the same face.
    cairo_surface_t* a = platformA.window()->screen();
    cairo_surface_t* b = platformB.window()->screen();
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    ASSERT_EQ(cairo_image_surface_get_stride(a), cairo_image_surface_get_stride(b));
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                          static_cast<size_t>(cairo_image_surface_get_stride(a)) * seqsynth::layout::kWindowHeight),
              0);

    second->editor()->close();
    first->editor()->close();
    first.reset();
    ASSERT_TRUE(second->editor()->open(reinterpret_cast<void*>(uintptr_t{0x43})));
    second->editor()->idle();
    EXPECT_EQ(allDecodes(), afterFirstWindow) << "reopening decoded again";
}

// A window at a scale between the sets makes the pictures of its scale (from the next larger
// set) and no others; a second window at that scale makes none.
TEST(Bitmap, AWindowAtAScaleMakesOnlyItsPictures) {
    gui::HeadlessPlatform platformA, platformB;
    FakeSynth first(&platformA), second(&platformB);
    for (FakeSynth* synth : {&first, &second}) {
        synth->editor()->setHostScale(1.25);
        ASSERT_TRUE(synth->editor()->open(reinterpret_cast<void*>(uintptr_t{0x42})));
        synth->editor()->idle();
        for (int32_t id = kFirstId; id <= kLastId; ++id) {
            SCOPED_TRACE(id);
            if (id == seqsynth::layout::kBadFilePicture) continue;
            EXPECT_EQ(gui::pictureDecodes(id, 1.25), 1);
            EXPECT_EQ(gui::pictureDecodes(id, 2.0), 1);
            EXPECT_EQ(gui::pictureDecodes(id, 1.0), 0);
        }
    }
}

}  // namespace
