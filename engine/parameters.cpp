// One row per parameter index: slot, name, label, write rule.
#include "engine/parameters.h"

namespace seqsynth {
namespace {

constexpr const char* kNotesLabel = "notes  ";
constexpr const char* kStepsLabel = "  notes ";
constexpr const char* kClocksLabel = "  clocks";
constexpr const char* kPercentLabel = "  %   ";
constexpr const char* kVolumeLabel = "   %    ";

struct Row {
    int32_t first;
    int32_t last;
    int32_t slotOffset;  // slot = index + slotOffset
    const char* name;
    int32_t numberBase;
    const char* label;
    WriteKind write;
    bool rebuilds;
};

// Rows cover index ranges; a formatted name numbers its range from numberBase.
constexpr Row kRows[] = {
    {0, 9, 0, "NoteA #%d", 0, kNotesLabel, WriteKind::kAsIs, false},
    {10, 19, 0, "NoteB #%d", 10, kNotesLabel, WriteKind::kAsIs, false},
    {20, 29, 0, "Comby #%d", 20, "comb op", WriteKind::kFolded, false},
    {30, 30, 0, "SeqALen ", -1, kStepsLabel, WriteKind::kAsIs, true},
    {31, 31, 0, "SeqBLen ", -1, kStepsLabel, WriteKind::kAsIs, true},
    {32, 32, 0, "SeqCLen ", -1, kStepsLabel, WriteKind::kAsIs, true},
    {33, 33, 1, "SeqAClks", -1, kClocksLabel, WriteKind::kAsIs, true},
    {34, 34, 1, "SeqBClks", -1, kClocksLabel, WriteKind::kAsIs, true},
    {35, 35, 1, "SeqCClks", -1, kClocksLabel, WriteKind::kAsIs, true},
    {36, 36, 1, "SeqAPW ", -1, kPercentLabel, WriteKind::kAsIs, false},
    {37, 37, 1, "SeqBPW ", -1, kPercentLabel, WriteKind::kAsIs, false},
    {38, 38, 1, "SeqAPm ", -1, kPercentLabel, WriteKind::kAsIs, false},
    {39, 39, 1, "SeqBPm ", -1, kPercentLabel, WriteKind::kAsIs, false},
    {40, 40, 1, "SeqASqSa", -1, kPercentLabel, WriteKind::kAsIs, false},
    {41, 41, 1, "SeqBSqSa", -1, kPercentLabel, WriteKind::kAsIs, false},
    {42, 42, 3, "Volume  ", -1, kVolumeLabel, WriteKind::kAsIs, false},
    {43, 43, 3, "AVolume ", -1, kVolumeLabel, WriteKind::kAsIs, false},
    {44, 44, 3, "BVolume ", -1, kVolumeLabel, WriteKind::kAsIs, false},
    {45, 45, -2, "SeqAFrMu", -1, kPercentLabel, WriteKind::kAsIs, false},
    {46, 46, -2, "SeqBFrMu", -1, kPercentLabel, WriteKind::kAsIs, false},
    {47, 47, 2, "SeqSync ", -1, kPercentLabel, WriteKind::kAsIs, false},
    {48, 48, 0, "   BPM  ", -1, kPercentLabel, WriteKind::kAsIs, true},
    {49, 54, 7, "Arp #%d", 49, "arpy op", WriteKind::kAsIs, false},
    {55, 55, -4, "Arp Per ", -1, kPercentLabel, WriteKind::kAsIs, false},
    {56, 56, -6, "Arp Len ", -1, kStepsLabel, WriteKind::kAsIs, false},
    {57, 57, -5, "Arp Rate", -1, kPercentLabel, WriteKind::kAsIs, false},
    {58, 58, -5, "ArpOnOff", -1, kPercentLabel, WriteKind::kSwitch, false},
    {59, 59, -5, "OSCA Src", -1, kPercentLabel, WriteKind::kSwitch, false},
    {60, 60, -5, "Measures", -1, kPercentLabel, WriteKind::kAsIs, true},
    {61, 61, -28, "SeqBType", -1, kStepsLabel, WriteKind::kAsIs, true},
};

struct Table {
    ParameterInfo info[kNumParams];
    constexpr Table() : info{} {
        for (const Row& row : kRows) {
            for (int32_t index = row.first; index <= row.last; ++index) {
                info[index] = {index + row.slotOffset, row.name, row.numberBase, row.label,
                               row.write, row.rebuilds};
            }
        }
        info[kParamNone] = {-1, nullptr, -1, kPercentLabel, WriteKind::kNothing, false};
    }
};

constexpr Table kTable;

}  // namespace

const ParameterInfo* parameterInfo(int32_t index) {
    if (index < 0 || index >= kNumParams) return nullptr;
    return &kTable.info[index];
}

int32_t slotOf(int32_t index) {
    const ParameterInfo* info = parameterInfo(index);
    return info ? info->slot : -1;
}

}  // namespace seqsynth
