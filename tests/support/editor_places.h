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

namespace detail {
// The editor at its defaults on the headless platform, for asking where its lists lie.
struct DefaultsHost final : seqsynth::EditorHost {
    explicit DefaultsHost(bool playSettings = false) : playSettings(playSettings) {}
    float parameter(int32_t index) override {
        return seqsynth::toStored(index, seqsynth::describeParameter(index)->defaultValue);
    }
    bool offersPlaySettings() override { return playSettings; }
    bool playSettings;
    void beginEdit(int32_t) override {}
    void performEdit(int32_t, float) override {}
    void endEdit(int32_t) override {}
    std::optional<seqsynth::WaveLoad> loadWaveFile(const std::string&) override { return std::nullopt; }
};

// The rectangle of the pop-up a press of `button` at `at` opens, after `prepare`.
template <typename Prepare>
CRect popUpRect(CPoint at, int32_t button, Prepare&& prepare, bool playSettings = false) {
    DefaultsHost host(playSettings);
    gui::HeadlessPlatform headless;
    SeqSynthEditor editor(host);
    editor.setPlatform(&headless);
    if (!editor.open(nullptr)) return {};
    prepare(editor);
    headless.window()->press(at, button);
    headless.window()->release(at, button);
    editor.idle();
    CModalView* list = editor.getFrame()->getModalView();
    const CRect rect = list ? list->getRect() : CRect{};
    editor.close();
    return rect;
}
}  // namespace detail

// The wave menu's list (holding `files` after its own entries), asked of the same editor on
// the headless platform.
inline CRect waveListRect(const std::vector<std::string>& files = {}) {
    return detail::popUpRect(centreOf(rectOf(seqsynth::kParamSeqBType)), gui::kButtonLeft, [&](SeqSynthEditor& editor) {
        for (const std::string& file : files) editor.listWaveFile(file);
    });
}

// The list of a play setting's menu ("Clock", "Keys"), in an editor that offers them; its
// entries are 13 pixels each below a 1-pixel edge.
inline CRect playSettingListRect(int32_t tag) {
    return detail::popUpRect(centreOf(rectOf(tag)), gui::kButtonLeft, [](SeqSynthEditor&) {}, true);
}

// The zoom menu a right-click on the background at `place` opens (entries 100, 125, 150, 200,
// 300 % and Automatic, 13 pixels each below a 1-pixel edge).
inline CRect zoomListRect(CPoint place) {
    return detail::popUpRect(place, gui::kButtonRight, [](SeqSynthEditor&) {});
}

}  // namespace testsupport
