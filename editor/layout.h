// Where the editor's controls and pictures lie, one row per control in creation order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/gui/geometry.h"
#include "engine/constants.h"

namespace seqsynth::layout {

constexpr int32_t kWindowWidth = 525;
constexpr int32_t kWindowHeight = 244;

constexpr int32_t kBackgroundPicture = 128;
constexpr int32_t kHandlePicture = 129;
constexpr int32_t kBadFilePicture = 142;  // "File Bad!": a chosen wave file could not be used
constexpr int32_t kFirstPicture = 129;  // pictures 129..142 live while the window is open
constexpr int32_t kPictureCount = 14;
// The order in which open loads them.
constexpr int32_t kPictureLoadOrder[kPictureCount] = {129, 130, 131, 132, 133, 134, 135,
                                                      136, 138, 139, 140, 141, 137, 142};

constexpr int32_t kResetTag = kResetCommand;
constexpr int32_t kResetFrameHeight = 16;
constexpr int32_t kControlCount = 63;

enum class Kind : uint8_t { kField, kMenu, kSwitch, kSlider, kKick };

struct ControlRow {
    Kind kind;
    CRect rect;
    int32_t tag;
    int32_t picture;   // 0: none
    int32_t minX;      // sliders: the handle's left edge at the ends of its travel
    int32_t maxX;
};

extern const ControlRow kControls[kControlCount];

// The play settings ("Clock", "Keys", "Root"), for hosts whose parameter lists hold them: laid
// in header bands the picture leaves empty (the operator panel's, right of its Clocks field;
// oscillator A's, before its tab), so the window keeps its size and its picture.
constexpr int32_t kPlaySettingControlCount = 3;
extern const ControlRow kPlaySettingControls[kPlaySettingControlCount];

// A menu's entries as open creates them: the parameter's entries; the wave menu adds its
// file entry.
std::vector<std::string_view> menuEntries(int32_t tag);

// A slider picture's label is drawn twice, a handle's width apart, so one copy is always clear
// of the handle (scripts/draw_resources.py lays them out): the columns each copy's letters take,
// in the picture's own x, and a column between the copies that no letter touches. Outside the
// letters the picture's body changes only from row to row.
struct LabelCopies {
    int32_t firstLeft, firstRight;
    int32_t secondLeft, secondRight;
    int32_t blank;
};
// Nothing for a picture without a label (the level bar, the handle, anything but a slider's).
std::optional<LabelCopies> labelCopies(int32_t picture);

// The word a switch's picture shows for value (the upper frame for 0, the lower for any
// other); empty for a tag that is no switch.
std::string_view switchWord(int32_t tag, float value);

// Wave-menu entries that matter to the actions.
constexpr int32_t kWaveBuiltInCount = kWaveShapes;
constexpr int32_t kWaveFileEntry = kWaveBuiltInCount + 1;         // between its separators
constexpr int32_t kWaveFirstLoadedEntry = kWaveBuiltInCount + 3;

}  // namespace seqsynth::layout
