// The parameter table: for each index its record slot, name, unit label, how a write stores and
// how the editor shows it; the scales and thresholds the engine reads values with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/constants.h"

namespace seqsynth {

enum class WriteKind : int32_t {
    kAsIs,
    kFolded,   // combining operators: folded into 0..0.2
    kSwitch,   // 1.0 above 0.5, else 0.0
    kNothing,  // index 62: announced, stores nothing
};

struct ParameterInfo {
    int32_t slot;        // place in a program record and in the live copy; -1 for none
    const char* name;    // a printf format with one %d where numberBase >= 0
    int32_t numberBase;  // the number shown is index - numberBase; -1 for a plain name
    const char* label;
    WriteKind write;
    bool rebuildsStepTimes;
};

// Null outside 0..62.
const ParameterInfo* parameterInfo(int32_t index);

// The record slot of a stored index, or -1.
int32_t slotOf(int32_t index);

// Live-copy value of parameter `index` (0..61) in a slot-ordered array.
inline float paramValue(const float* slots, int32_t index) {
    return slots[slotOf(index)];
}

// Parameter indices by name, where the code needs them.
enum ParamIndex : int32_t {
    kParamNoteA0 = 0,
    kParamNoteB0 = 10,
    kParamComb0 = 20,
    kParamSeqALen = 30,
    kParamSeqBLen = 31,
    kParamSeqCLen = 32,
    kParamSeqAClks = 33,
    kParamSeqBClks = 34,
    kParamSeqCClks = 35,
    kParamSeqAPW = 36,
    kParamSeqBPW = 37,
    kParamSeqAPm = 38,
    kParamSeqBPm = 39,
    kParamSeqASqSa = 40,
    kParamSeqBSqSa = 41,
    kParamVolume = 42,
    kParamAVolume = 43,
    kParamBVolume = 44,
    kParamSeqAFrMu = 45,
    kParamSeqBFrMu = 46,
    kParamSeqSync = 47,
    kParamBpm = 48,
    kParamArp0 = 49,
    kParamArpPer = 55,
    kParamArpLen = 56,
    kParamArpRate = 57,
    kParamArpOnOff = 58,
    kParamOscASrc = 59,
    kParamMeasures = 60,
    kParamSeqBType = 61,
    kParamNone = 62,
    // The play settings, after the VST 2 parameters (whose count, record and renders they leave
    // as they are): how seqsynth follows the host's clock and the player's keys. Each stores what
    // the editor shows, a whole number: the menu's entry, the key. Not part of a program: a
    // program change keeps them.
    kParamClock = 63,
    kParamKeys = 64,
    kParamRoot = 65,
};
constexpr int32_t kFirstPlaySetting = kParamClock;
constexpr int32_t kNumPlaySettings = 3;
constexpr bool isPlaySetting(int32_t index) {
    return index >= kFirstPlaySetting && index < kFirstPlaySetting + kNumPlaySettings;
}

// "Clock": where the tempo and the position come from.
enum class ClockSource : int32_t {
    kOwn = 0,            // the BPM setting, free-running
    kHostTempo = 1,      // the host's tempo in place of the BPM setting, while it gives one
    kHostTransport = 2,  // the host's tempo and its position; silent while it is stopped
};
// "Keys": what the player's keys do.
enum class KeysMode : int32_t {
    kOff = 0,            // ignored
    kTranspose = 1,      // the sequences follow the last key held, relative to "Root"
    kPlayWhileHeld = 2,  // the same, and silent while no key is held
};
constexpr int32_t kMaxKey = 127;
// The play settings' stored values in a fresh instance and a state that has none: "Own",
// "Off", 60.
constexpr float kPlaySettingDefaults[kNumPlaySettings] = {0.0f, 0.0f, 60.0f};

// The scales between a stored value and the number the editor shows for it; the engine's
// derivation counts in the same numbers (a stored 0.12 is 120 BPM, 0.05 note 5).
// Hundredths: notes, step clocks, the arpeggio period, the operator and wave menus. Tenths: the
// length, arpeggio-length and measure menus.
constexpr float kHundredthsScale = 100.0f;
constexpr float kTenthsScale = 10.0f;
constexpr float kTempoScale = 1000.0f;      // BPM
constexpr float kArpMultiplierScale = 20.0f;
constexpr float kArpRateScale = 5.0f;

// A switch (ArpOnOff, OSCA Src) is on above this.
constexpr float kSwitchThreshold = 0.5f;
// SeqBType values from here on play a loaded wave file; below it, built-in shape
// (value + 0.005) × 100.
constexpr float kLoadedWaveValue = 0.1f;

// ---- How the editor and every format wrapper present a parameter.
//
// "Editor units" are what the editor shows and a user types or picks: a note field's number
// (5 for a stored 0.05), the tempo in BPM (120.00 for 0.12), a menu's entry number, a switch's
// 0 or 1, a slider's position 0..1. toStored turns such a value into the stored one exactly as the
// editor's entry fields and menus compute it, so a number means the same in every format.
//
// Oscillator B's wave (61) is a menu of the ten built-in shapes. A stored value of
// kLoadedWaveValue or more plays a loaded wave file instead (the engine builds no shape for
// it); toEditor gives kLoadedWaveEntry for it and displayText "File...". A wrapper that knows
// the file's path (Synth::wavePath) may show its name there; no editor value selects a file,
// since loading needs the path: the wrapper loads it and then writes the value.
enum class ParamKind : uint8_t {
    kNumber,   // an entry field or a slider
    kMenu,     // entry i of `entries`
    kSwitch,   // 0 or 1
    kCommand,  // kResetCommand: no stored value
};

struct ParamDescription {
    int32_t index;           // 0..61, kResetCommand, or a play setting (63..65)
    std::string_view name;   // as a VST 2 host reads it, padding included: "   BPM  "
    std::string_view title;  // without the padding: "BPM", "NoteA #3"
    std::string_view symbol; // lower case, letters and digits only: "bpm", "notea3"
    std::string_view label;  // the VST 2 label
    std::string_view unit;   // what the editor's number counts ("BPM", or ""), for hosts
    ParamKind kind;
    bool integer;            // the editor accepts whole numbers only (menus, switches)
    double minimum;          // editor units
    double maximum;
    double defaultValue;     // editor units: the value of the default program ("Init")
    std::span<const std::string_view> entries;  // menus: entry i is editor value i
};

// toEditor(kParamSeqBType, v) for a value that plays a loaded file: one past the built-in shapes.
constexpr int32_t kLoadedWaveEntry = kWaveShapes;

// Null outside 0..61, kResetCommand and the play settings. The table is built by the first call
// (it allocates): make that call off the audio thread. The conversions below allocate their
// texts too.
const ParamDescription* describeParameter(int32_t index);
// Every description of 0..61, in index order, then the reset command, then the play settings
// (63..65), so a list made from the first 63 keeps its places.
std::span<const ParamDescription> parameterDescriptions();

// Editor units to the stored value, exactly as the editor computes it (clamped as the editor
// clamps); and back: the number the editor's control shows for a stored value.
// Fields read a typed number as a float first, as the editor does; NaN (no number at all) gives
// what an unreadable field stores: the field's floor (0, or 0.001 for the tempo). Menus take the
// nearest entry within their entries.
float toStored(int32_t index, double editorValue);
double toEditor(int32_t index, float stored);
// The editor's text for a stored value: a field's text, a menu's entry, "on"/"off" for switches,
// the shortest exact decimal for a slider's position. "" outside 0..61.
std::string displayText(int32_t index, float stored);
// Reads displayText's forms (and plain numbers) back; nullopt when it names no value. Fields read
// as the editor's field does: the leading number of the first 11 characters, trailing text
// ignored. Menus take an entry's name (blanks around it ignored) before a plain entry number, so
// "1" names the first measure entry "1 ".
std::optional<float> storedFromText(int32_t index, std::string_view text);

// Menus: whether entry `entry` may show `stored`: entry / divisor − tolerance ≤ stored, the
// combining operators folded first. The editor's menu shows the last entry that may, skipping
// separators, and keeps its entry when none may.
bool menuEntryReached(int32_t index, float stored, int32_t entry);
// Menus: the value entry `entry` stores, entry / divisor, past the last entry too (the editor's
// wave menu numbers its loaded files on from the shapes). 0 for anything not a menu.
float menuEntryValue(int32_t index, int32_t entry);

}  // namespace seqsynth
