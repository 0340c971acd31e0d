// The embedded pictures: every ID decodes as a PNG of its size, frames show what their
// controls expect, and unknown IDs give nothing.
#include "resources/resources.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Decodes the embedded pictures with cairo straight from memory and checks their sizes and pixels.
// Reader holds the place in the PNG bytes between cairo's calls to readFromMemory; decode() ties
// the two together and returns a surface that frees itself, and pixel() reads colours from it for
// the frame comparisons. A failed decode still gives a surface, so its status must be checked
// before any pixel is read.
struct Reader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
};

cairo_status_t readFromMemory(void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    // pos never passes size, so the subtraction cannot wrap, whereas pos + length might. A request
    // beyond the end copies nothing and becomes an error status on the surface.
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface decode(int id, int set = 1) {
    const seqsynth::ResourceData res = seqsynth::findResource(id, set);
    Reader reader{res.data, res.size, 0};
    Surface s(cairo_image_surface_create_from_png_stream(readFromMemory, &reader), cairo_surface_destroy);
    cairo_surface_flush(s.get());
    return s;
}

struct Rgb {
    int r, g, b;
};

Rgb pixel(cairo_surface_t* s, int x, int y) {
    // Rows are a stride apart, which may be more than 4 * width bytes.
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    uint32_t p;
    std::memcpy(&p, row + 4 * x, sizeof p);
    // Each pixel is a native 32-bit word with red above green above blue: 0x00ff8000 gives 255,
    // 128, 0. The top byte is dropped, so rowsEqual() does not see differences in alpha. x and y
    // are not checked.
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)};
}

bool rowsEqual(cairo_surface_t* s, int y0, int y1) {
    const int width = cairo_image_surface_get_width(s);
    for (int x = 0; x < width; ++x) {
        const Rgb a = pixel(s, x, y0), b = pixel(s, x, y1);
        if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
    }
    return true;
}

struct Size {
    int id, width, height;
};

const Size kSizes[] = {
    {128, 525, 244}, {129, 10, 11}, {130, 104, 14}, {131, 104, 14}, {132, 104, 14},
    {133, 104, 14},  {134, 104, 14}, {135, 21, 24},  {136, 74, 30},  {137, 64, 32},
    {138, 104, 14},  {139, 71, 14},  {140, 71, 14},  {141, 104, 14}, {142, 162, 49},
};

// The sets for HiDPI screens hold every picture at twice and three times its size.
TEST(Resources, EveryPictureDecodesAtItsSizeInEverySet) {
    for (int set : {1, 2, 3}) {
        for (const auto& c : kSizes) {
            SCOPED_TRACE(testing::Message() << c.id << " in set " << set);
            const seqsynth::ResourceData res = seqsynth::findResource(c.id, set);
            ASSERT_NE(res.data, nullptr);
            ASSERT_GT(res.size, 8u);
            EXPECT_EQ(std::memcmp(res.data, "\x89PNG\r\n\x1a\n", 8), 0);
            Surface s = decode(c.id, set);
            ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
            EXPECT_EQ(cairo_image_surface_get_width(s.get()), c.width * set);
            EXPECT_EQ(cairo_image_surface_get_height(s.get()), c.height * set);
        }
    }
    for (int set : {0, 4, -1}) EXPECT_EQ(seqsynth::findResource(128, set).data, nullptr) << set;
}

TEST(Resources, UnknownIdsGiveNothing) {
    // 127 and 143 lie just outside the IDs 128 to 142 listed above.
    for (int id : {-1, 0, 1, 127, 143, 650}) {
        SCOPED_TRACE(id);
        const seqsynth::ResourceData res = seqsynth::findResource(id);
        EXPECT_EQ(res.data, nullptr);
        EXPECT_EQ(res.size, 0u);
    }
}

// A two-state picture whose halves matched would show no change when its control flips.
TEST(Resources, TwoFramePicturesDifferBetweenHalves) {
    for (int id : {135, 136, 137}) {
        SCOPED_TRACE(id);
        Surface s = decode(id);
        ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
        const int half = cairo_image_surface_get_height(s.get()) / 2;
        int differing = 0;
        // Compares each row with the one at the same height in the lower frame. For picture 136,
        // 30 rows high, at least 8 of the 15 pairs must differ.
        for (int y = 0; y < half; ++y) differing += rowsEqual(s.get(), y, y + half) ? 0 : 1;
        EXPECT_GT(differing, half / 2);
    }
}

// The margins keep out greys and mixed tones: (200, 100, 100) is reddish, (200, 160, 100) is not.
bool reddish(Rgb p) { return p.r > p.g + 50 && p.r > p.b + 50; }
bool bluish(Rgb p) { return p.b > p.r + 40 && p.b > p.g + 30; }

// Upper frame (value 0) says On in red, lower says Off in blue; swapped frames would
// invert the switch.
TEST(Resources, OnOffSwitchShowsRedOnAboveBlueOff) {
    Surface s = decode(135);
    ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    int red[2] = {0, 0}, blue[2] = {0, 0};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 21; ++x) {
            const Rgb p = pixel(s.get(), x, y);
            // y / 12 picks the frame: rows 0 to 11 count for the upper one, 12 to 23 for the
            // lower.
            red[y / 12] += reddish(p) ? 1 : 0;
            blue[y / 12] += bluish(p) ? 1 : 0;
        }
    EXPECT_GT(red[0], 10);
    EXPECT_EQ(blue[0], 0);
    EXPECT_GT(blue[1], 10);
    EXPECT_EQ(red[1], 0);
}

int brightness(Rgb p) { return p.r + p.g + p.b; }

// The reset button's frames: up, a raised key (light top edge, dark bottom edge); pressed, sunk
// (the edges the other way round). Both carry its word in red.
TEST(Resources, ResetButtonSinksWhenPressedAndKeepsItsWord) {
    Surface s = decode(137);
    ASSERT_EQ(cairo_surface_status(s.get()), CAIRO_STATUS_SUCCESS);
    struct Frame {
        int top;
        bool raised;
    };
    for (const Frame f : {Frame{0, true}, Frame{16, false}}) {
        SCOPED_TRACE(f.top);
        int topEdge = 0, bottomEdge = 0, red = 0;
        // Leaves out two columns at either end, so the side borders do not weigh on the
        // comparison.
        for (int x = 2; x < 62; ++x) {
            topEdge += brightness(pixel(s.get(), x, f.top));
            bottomEdge += brightness(pixel(s.get(), x, f.top + 15));
        }
        for (int y = f.top; y < f.top + 16; ++y)
            for (int x = 0; x < 64; ++x) red += reddish(pixel(s.get(), x, y)) ? 1 : 0;
        // One check for both directions: the pressed frame fails if its top edge is the brighter
        // one.
        EXPECT_EQ(topEdge > bottomEdge, f.raised);
        EXPECT_GT(red, 40);
    }
}

}  // namespace
