// Where the editor lays its controls and its wave menu's list, so that a test's clicks land
// where a user sees them. Link seqsynth_editor and seqsynth_gui_headless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_host.h"
#include "editor/gui/frame.h"
#include "editor/gui/headless/headless_platform.h"
#include "editor/layout.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"

namespace testsupport {

// The play settings' controls too, which the editor shows where the host offers them.
inline CRect rectOf(int32_t tag) {
    for (const seqsynth::layout::ControlRow& row : seqsynth::layout::kControls)
        if (row.tag == tag) return row.rect;
    for (const seqsynth::layout::ControlRow& row : seqsynth::layout::kPlaySettingControls)
        if (row.tag == tag) return row.rect;
    return {};
}

inline CPoint centreOf(const CRect& r) { return CPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The wave menu's list (holding `files` after its own entries), asked of the same editor on
// the headless platform.
inline CRect waveListRect(const std::vector<std::string>& files = {}) {
    struct Defaults final : seqsynth::EditorHost {
        float parameter(int32_t index) override {
            return seqsynth::toStored(index, seqsynth::describeParameter(index)->defaultValue);
        }
        void beginEdit(int32_t) override {}
        void performEdit(int32_t, float) override {}
        void endEdit(int32_t) override {}
        std::optional<seqsynth::WaveLoad> loadWaveFile(const std::string&) override { return std::nullopt; }
    } host;
    gui::HeadlessPlatform headless;
    SeqSynthEditor editor(host);
    editor.setPlatform(&headless);
    if (!editor.open(nullptr)) return {};
    for (const std::string& file : files) editor.listWaveFile(file);
    const CPoint menu = centreOf(rectOf(seqsynth::kParamSeqBType));
    headless.window()->press(menu);
    headless.window()->release(menu);
    editor.idle();
    CModalView* list = editor.getFrame()->getModalView();
    const CRect rect = list ? list->getRect() : CRect{};
    editor.close();
    return rect;
}

}  // namespace testsupport
