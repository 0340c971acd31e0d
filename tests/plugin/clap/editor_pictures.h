// The editor's window as pictures for the CLAP tests: what the toolkit draws for a set of values
// on the headless platform, to hold a host's window to, and a picture written out as PNG for a
// person to look at. Link seqsynth_editor and seqsynth_gui_headless.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor_host.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/seq_synth_editor.h"
#include "engine/synth.h"

namespace claptest {

// The values of a state as (index, stored value): the settings, then the play settings.
inline std::vector<std::pair<int32_t, float>> storedValues(const seqsynth::SynthState& state) {
    std::vector<std::pair<int32_t, float>> out;
    for (size_t i = 0; i < state.values.size(); ++i) out.emplace_back(static_cast<int32_t>(i), state.values[i]);
    for (size_t i = 0; i < state.play.size(); ++i)
        out.emplace_back(seqsynth::kFirstPlaySetting + static_cast<int32_t>(i), state.play[i]);
    return out;
}

// The editor at `factor` as the toolkit draws it on the headless platform, 0xRRGGBB row by row,
// for the values a new instance has with `stored` (index, stored value) written over them, the
// play settings offered, and `playingWave` named as the file that plays.
inline std::vector<uint32_t> toolkitDrawing(double factor, const std::vector<std::pair<int32_t, float>>& stored = {},
                                            const std::string& playingWave = {}) {
    struct Fresh final : seqsynth::EditorHost {
        seqsynth::Synth synth;
        std::string wave;
        float parameter(int32_t index) override { return synth.parameter(index); }
        bool offersPlaySettings() override { return true; }
        void beginEdit(int32_t) override {}
        void performEdit(int32_t, float) override {}
        void endEdit(int32_t) override {}
        std::optional<seqsynth::WaveLoad> loadWaveFile(const std::string&) override { return std::nullopt; }
        std::string playingWaveFile() override { return wave; }
    } host;
    for (const auto& [index, value] : stored) host.synth.setParameter(index, value);
    host.wave = playingWave;
    gui::HeadlessPlatform headless;
    SeqSynthEditor editor(host);
    editor.setPlatform(&headless);
    editor.setHostScale(factor);
    if (!editor.open(nullptr)) return {};
    editor.idle();
    cairo_surface_t* screen = headless.window()->screen();
    cairo_surface_flush(screen);
    std::vector<uint32_t> out;
    for (int y = 0; y < cairo_image_surface_get_height(screen); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(screen); ++x)
            out.push_back(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(screen) +
                                                            y * cairo_image_surface_get_stride(screen))[x] &
                          0xffffffu);
    editor.close();
    return out;
}

// `pixels` (0xRRGGBB row by row, width × height of them) as a PNG file; false if it cannot be
// written or the pixels are not that many.
inline bool writePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                    reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image) +
                                                y * cairo_image_surface_get_stride(image)));
    cairo_surface_mark_dirty(image);
    const bool written = cairo_surface_write_to_png(image, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    return written;
}

}  // namespace claptest
