// The editor's controls, one row per control in the order open creates them.
#include "editor/layout.h"

#include "engine/parameters.h"

namespace seqsynth::layout {

// Rectangles are (left, top, right, bottom) in window pixels. Note fields come in pairs:
// sequencer A's step i, then sequencer B's step i.
const ControlRow kControls[kControlCount] = {
    {Kind::kField, {11, 30, 51, 44}, 0, 0, 0, 0},
    {Kind::kField, {11, 151, 51, 165}, 10, 0, 0, 0},
    {Kind::kField, {51, 30, 91, 44}, 1, 0, 0, 0},
    {Kind::kField, {51, 151, 91, 165}, 11, 0, 0, 0},
    {Kind::kField, {91, 30, 131, 44}, 2, 0, 0, 0},
    {Kind::kField, {91, 151, 131, 165}, 12, 0, 0, 0},
    {Kind::kField, {131, 30, 171, 44}, 3, 0, 0, 0},
    {Kind::kField, {131, 151, 171, 165}, 13, 0, 0, 0},
    {Kind::kField, {171, 30, 211, 44}, 4, 0, 0, 0},
    {Kind::kField, {171, 151, 211, 165}, 14, 0, 0, 0},
    {Kind::kField, {211, 30, 251, 44}, 5, 0, 0, 0},
    {Kind::kField, {211, 151, 251, 165}, 15, 0, 0, 0},
    {Kind::kField, {251, 30, 291, 44}, 6, 0, 0, 0},
    {Kind::kField, {251, 151, 291, 165}, 16, 0, 0, 0},
    {Kind::kField, {291, 30, 331, 44}, 7, 0, 0, 0},
    {Kind::kField, {291, 151, 331, 165}, 17, 0, 0, 0},
    {Kind::kField, {331, 30, 371, 44}, 8, 0, 0, 0},
    {Kind::kField, {331, 151, 371, 165}, 18, 0, 0, 0},
    {Kind::kField, {371, 30, 411, 44}, 9, 0, 0, 0},
    {Kind::kField, {371, 151, 411, 165}, 19, 0, 0, 0},
    {Kind::kField, {11, 227, 51, 241}, 49, 0, 0, 0},
    {Kind::kField, {51, 227, 91, 241}, 50, 0, 0, 0},
    {Kind::kField, {91, 227, 131, 241}, 51, 0, 0, 0},
    {Kind::kField, {131, 227, 171, 241}, 52, 0, 0, 0},
    {Kind::kField, {171, 227, 211, 241}, 53, 0, 0, 0},
    {Kind::kField, {211, 227, 251, 241}, 54, 0, 0, 0},
    {Kind::kField, {320, 227, 370, 241}, 55, 0, 0, 0},
    {Kind::kField, {370, 227, 410, 241}, 57, 0, 0, 0},
    {Kind::kField, {478, 212, 519, 226}, 48, 0, 0, 0},
    {Kind::kField, {200, 7, 260, 20}, 33, 0, 0, 0},
    {Kind::kField, {200, 127, 260, 140}, 34, 0, 0, 0},
    {Kind::kField, {200, 84, 260, 97}, 35, 0, 0, 0},
    {Kind::kMenu, {11, 108, 51, 122}, 20, 0, 0, 0},
    {Kind::kMenu, {51, 108, 91, 122}, 21, 0, 0, 0},
    {Kind::kMenu, {91, 108, 131, 122}, 22, 0, 0, 0},
    {Kind::kMenu, {131, 108, 171, 122}, 23, 0, 0, 0},
    {Kind::kMenu, {171, 108, 211, 122}, 24, 0, 0, 0},
    {Kind::kMenu, {211, 108, 251, 122}, 25, 0, 0, 0},
    {Kind::kMenu, {251, 108, 291, 122}, 26, 0, 0, 0},
    {Kind::kMenu, {291, 108, 331, 122}, 27, 0, 0, 0},
    {Kind::kMenu, {331, 108, 371, 122}, 28, 0, 0, 0},
    {Kind::kMenu, {371, 108, 411, 122}, 29, 0, 0, 0},
    {Kind::kMenu, {100, 7, 160, 20}, 30, 0, 0, 0},
    {Kind::kMenu, {100, 127, 160, 140}, 31, 0, 0, 0},
    {Kind::kMenu, {270, 127, 330, 140}, 61, 0, 0, 0},
    {Kind::kMenu, {100, 84, 160, 97}, 32, 0, 0, 0},
    {Kind::kMenu, {270, 227, 320, 241}, 56, 0, 0, 0},
    {Kind::kMenu, {431, 212, 452, 226}, 60, 0, 0, 0},
    {Kind::kSwitch, {133, 202, 154, 214}, 58, 135, 0, 0},
    {Kind::kSwitch, {338, 202, 412, 217}, 59, 136, 0, 0},
    {Kind::kSlider, {418, 7, 521, 20}, 36, 130, 420, 512},
    {Kind::kSlider, {418, 27, 521, 40}, 38, 131, 420, 512},
    {Kind::kSlider, {418, 47, 521, 60}, 40, 132, 420, 512},
    {Kind::kSlider, {418, 67, 521, 80}, 45, 133, 420, 512},
    {Kind::kSlider, {418, 107, 521, 120}, 42, 138, 420, 512},
    {Kind::kSlider, {341, 7, 411, 20}, 43, 139, 343, 402},
    {Kind::kSlider, {341, 127, 411, 140}, 44, 140, 343, 402},
    {Kind::kSlider, {418, 127, 521, 140}, 37, 130, 420, 512},
    {Kind::kSlider, {418, 147, 521, 160}, 39, 131, 420, 512},
    {Kind::kSlider, {418, 167, 521, 180}, 41, 141, 420, 512},
    {Kind::kSlider, {418, 187, 521, 200}, 46, 133, 420, 512},
    {Kind::kSlider, {418, 87, 521, 100}, 47, 134, 420, 512},
    {Kind::kKick, {174, 201, 238, 217}, kResetTag, 137, 0, 0},
};

const ControlRow kPlaySettingControls[kPlaySettingControlCount] = {
    {Kind::kMenu, {262, 84, 336, 97}, kParamClock, 0, 0, 0},
    {Kind::kMenu, {337, 84, 411, 97}, kParamKeys, 0, 0, 0},
    {Kind::kField, {262, 7, 334, 20}, kParamRoot, 0, 0, 0},
};

std::optional<LabelCopies> labelCopies(int32_t picture) {
    struct Row {
        int32_t picture;
        LabelCopies copies;
    };
    // Measured on the pictures; a test holds them to the pictures.
    static constexpr Row kRows[] = {
        {130, {5, 43, 60, 98, 51}},  {131, {4, 43, 60, 99, 51}},  {132, {12, 37, 66, 91, 51}},
        {133, {8, 40, 63, 95, 51}},  {134, {10, 39, 64, 93, 51}}, {141, {2, 46, 57, 101, 51}},
        {139, {3, 28, 42, 67, 34}},  {140, {3, 27, 43, 67, 34}},
    };
    for (const Row& row : kRows)
        if (row.picture == picture) return row.copies;
    return std::nullopt;
}

std::string_view switchWord(int32_t tag, float value) {
    const bool upper = value == 0.0f;
    if (tag == kParamArpOnOff) return upper ? "On" : "Off";
    if (tag == kParamOscASrc) return upper ? "Live Input" : "Squ-Saw";
    return {};
}

// The place of a text in the result is the entry number that the menu later reports and that
// showEntry and waveMenuChanged work with. Reordering the entries, or putting one in the middle,
// therefore changes what a choice means.
std::vector<std::string_view> menuEntries(int32_t tag) {
    const ParamDescription* description = describeParameter(tag);
    // A tag without a description gives an empty list, and createControls then leaves the menu
    // without entries.
    if (!description) return {};
    // A new list, so the wave menu's additions do not reach the parameter's own description. The
    // views copy no text: they point at the description's strings, which must outlive the result.
    // createControls makes a std::string of each entry before it hands it to the menu.
    std::vector<std::string_view> out(description->entries.begin(), description->entries.end());
    // After the built-in shapes: "File...", between separators; loaded files follow.
    if (tag == kParamSeqBType) out.insert(out.end(), {"-", "File...", "-"});
    // For the wave menu the numbers must agree with the constants in layout.h. With
    // kWaveBuiltInCount = 10 shapes at 0 to 9, the first separator is 10, "File..." is 11
    // (kWaveFileEntry), the second separator is 12, and the first loaded file becomes 13
    // (kWaveFirstLoadedEntry), which the editor sends as 0.13. One more shape would move all of
    // these up by one, so the three constants have to change with the list; otherwise choosing
    // "File..." would no longer open the file dialog.
    return out;
}

}  // namespace seqsynth::layout
