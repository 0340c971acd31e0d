// One table of rows, each an index range: slot, name, label, write rule and how the editor and
// the format wrappers present it; then the conversions that presentation calls for.
#include "engine/parameters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "engine/derive.h"
#include "engine/entry_number.h"
#include "engine/program_bank.h"

namespace seqsynth {
namespace {

// Maps parameter indices to record slots and write rules, and converts values between the stored
// float, the editor's number and its text. kRows is expanded at compile time into kTable, which
// parameterInfo and slotOf read. presentationOf picks form, divisor, floor and menu entries for an
// index, and the conversions branch on that form. toEditor takes a field's number from
// displayText, and storedFromText passes the numbers it reads to toStored, so texts and numbers
// follow the same rules. The descriptions are built once, on first use, from these same functions
// and the default program.
constexpr const char* kNotesLabel = "notes  ";
constexpr const char* kStepsLabel = "  notes ";
constexpr const char* kClocksLabel = "  clocks";
constexpr const char* kPercentLabel = "  %   ";
constexpr const char* kVolumeLabel = "   %    ";

// Operator n of the combiner is entry n - 1.
constexpr std::string_view kOperatorEntries[] = {
    "A+B", "A+B!", "A*B", "-?A&&B", "-?A|B", "-?A^B", "Max", "Cond", "A",
    "B",   "A<<B", "*,+", "C64",    "BsA",   "S/R",   "A&&B", "A|B", "A^B"};
constexpr std::string_view kBeatEntries[] = {"1 beat",  "2 beats", "3 beats", "4 beats",
                                             "5 beats", "6 beats", "7 beats", "8 beats",
                                             "9 beats", "10 beats"};
// The built-in shapes 0 to 9.
constexpr std::string_view kWaveEntries[] = {"sin",  "squ",   "beat",   "inv",     "triphase",
                                             "ball", "rand1", "stabsa", "racecar", "chirp"};
static_assert(std::size(kWaveEntries) == kWaveShapes);
constexpr std::string_view kStepEntries[] = {"1 step",  "2 steps", "3 steps",
                                             "4 steps", "5 steps", "6 steps"};
constexpr std::string_view kMeasureEntries[] = {"1 ", "2 ", "3 ", "4 ", "5 ", "6 "};
constexpr std::string_view kLoadedWaveText = "File...";
constexpr std::string_view kClockEntries[] = {"Own", "Host tempo", "Host transport"};
constexpr std::string_view kKeysEntries[] = {"Off", "Transpose", "Play while held"};

enum class Form : uint8_t {
    kHundredths,  // a field showing the stored value's hundredths: 5 for 0.05
    kScaled,      // a field showing the stored value times its divisor, two decimals
    kMenu,
    kSlider,
    kSwitch,
    kCommand,
    kWhole,  // a field of whole numbers that stores the number itself
    kNone,   // index 62: not presented at all
};

// How the editor shows one parameter.
struct Presentation {
    Form form;
    double divisor;    // fields: stored = number / divisor; menus: stored = entry / divisor
    float floor;       // fields: what a negative or unreadable number stores
    float tolerance;   // menus: how far below an entry's value it still shows
    std::span<const std::string_view> entries;
    std::string_view unit;
};

constexpr float kTempoFloor = 0.001f;
constexpr float kFineTolerance = 0.001f;    // menus counting hundredths
constexpr float kCoarseTolerance = 0.01f;   // menus counting tenths

constexpr double scale(float factor) {
    return static_cast<double>(factor);
}

constexpr Presentation kHundredthsField{
    Form::kHundredths, scale(kHundredthsScale), 0.0f, 0.0f, {}, ""};
constexpr Presentation kSliderShown{Form::kSlider, 1.0, 0.0f, 0.0f, {}, ""};
constexpr Presentation kSwitchShown{Form::kSwitch, 1.0, 0.0f, 0.0f, {}, ""};
constexpr Presentation kNotShown{Form::kNone, 1.0, 0.0f, 0.0f, {}, ""};

constexpr Presentation scaledField(float factor, float floor = 0.0f, std::string_view unit = "") {
    return {Form::kScaled, scale(factor), floor, 0.0f, {}, unit};
}
constexpr Presentation hundredthsMenu(std::span<const std::string_view> entries) {
    return {Form::kMenu, scale(kHundredthsScale), 0.0f, kFineTolerance, entries, ""};
}
constexpr Presentation tenthsMenu(std::span<const std::string_view> entries) {
    return {Form::kMenu, scale(kTenthsScale), 0.0f, kCoarseTolerance, entries, ""};
}
// A menu that stores its entry number; a value shows its nearest entry.
constexpr Presentation entryMenu(std::span<const std::string_view> entries) {
    return {Form::kMenu, 1.0, 0.0f, 0.5f, entries, ""};
}

constexpr int32_t kNoSlot = std::numeric_limits<int32_t>::min();

// One row per index range: what a write stores and where, what a VST 2 host reads, and how
// the editor shows it. A formatted name numbers its range from numberBase.
struct Row {
    int32_t first;
    int32_t last;
    int32_t slotOffset;  // slot = index + slotOffset; kNoSlot for none
    const char* name;    // null for none
    int32_t numberBase;
    const char* label;   // null for none
    WriteKind write;
    bool rebuilds;
    Presentation shown;
};

constexpr Row kRows[] = {
    {0, 9, 0, "NoteA #%d", 0, kNotesLabel, WriteKind::kAsIs, false, kHundredthsField},
    {10, 19, 0, "NoteB #%d", 10, kNotesLabel, WriteKind::kAsIs, false, kHundredthsField},
    {20, 29, 0, "Comby #%d", 20, "comb op", WriteKind::kFolded, false,
     hundredthsMenu(kOperatorEntries)},
    {30, 30, 0, "SeqALen ", -1, kStepsLabel, WriteKind::kAsIs, true, tenthsMenu(kBeatEntries)},
    {31, 31, 0, "SeqBLen ", -1, kStepsLabel, WriteKind::kAsIs, true, tenthsMenu(kBeatEntries)},
    {32, 32, 0, "SeqCLen ", -1, kStepsLabel, WriteKind::kAsIs, true, tenthsMenu(kBeatEntries)},
    {33, 33, 1, "SeqAClks", -1, kClocksLabel, WriteKind::kAsIs, true, kHundredthsField},
    {34, 34, 1, "SeqBClks", -1, kClocksLabel, WriteKind::kAsIs, true, kHundredthsField},
    {35, 35, 1, "SeqCClks", -1, kClocksLabel, WriteKind::kAsIs, true, kHundredthsField},
    {36, 36, 1, "SeqAPW ", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {37, 37, 1, "SeqBPW ", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {38, 38, 1, "SeqAPm ", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {39, 39, 1, "SeqBPm ", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {40, 40, 1, "SeqASqSa", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {41, 41, 1, "SeqBSqSa", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {42, 42, 3, "Volume  ", -1, kVolumeLabel, WriteKind::kAsIs, false, kSliderShown},
    {43, 43, 3, "AVolume ", -1, kVolumeLabel, WriteKind::kAsIs, false, kSliderShown},
    {44, 44, 3, "BVolume ", -1, kVolumeLabel, WriteKind::kAsIs, false, kSliderShown},
    {45, 45, -2, "SeqAFrMu", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {46, 46, -2, "SeqBFrMu", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {47, 47, 2, "SeqSync ", -1, kPercentLabel, WriteKind::kAsIs, false, kSliderShown},
    {48, 48, 0, "   BPM  ", -1, kPercentLabel, WriteKind::kAsIs, true,
     scaledField(kTempoScale, kTempoFloor, "BPM")},
    {49, 54, 7, "Arp #%d", 49, "arpy op", WriteKind::kAsIs, false,
     scaledField(kArpMultiplierScale)},
    {55, 55, -4, "Arp Per ", -1, kPercentLabel, WriteKind::kAsIs, false, kHundredthsField},
    {56, 56, -6, "Arp Len ", -1, kStepsLabel, WriteKind::kAsIs, false, tenthsMenu(kStepEntries)},
    {57, 57, -5, "Arp Rate", -1, kPercentLabel, WriteKind::kAsIs, false,
     scaledField(kArpRateScale)},
    {58, 58, -5, "ArpOnOff", -1, kPercentLabel, WriteKind::kSwitch, false, kSwitchShown},
    {59, 59, -5, "OSCA Src", -1, kPercentLabel, WriteKind::kSwitch, false, kSwitchShown},
    {60, 60, -5, "Measures", -1, kPercentLabel, WriteKind::kAsIs, true,
     tenthsMenu(kMeasureEntries)},
    {61, 61, -28, "SeqBType", -1, kStepsLabel, WriteKind::kAsIs, true,
     hundredthsMenu(kWaveEntries)},
    {kParamNone, kParamNone, kNoSlot, nullptr, -1, kPercentLabel, WriteKind::kNothing, false,
     kNotShown},
    // Outside the announced range: a command, not a stored value.
    {kResetCommand, kResetCommand, kNoSlot, "Reset", -1, nullptr, WriteKind::kNothing, false,
     {Form::kCommand, 1.0, 0.0f, 0.0f, {}, ""}},
    // The play settings: no VST 2 parameter, no program slot.
    {kParamClock, kParamClock, kNoSlot, "Clock", -1, nullptr, WriteKind::kAsIs, false,
     entryMenu(kClockEntries)},
    {kParamKeys, kParamKeys, kNoSlot, "Keys", -1, nullptr, WriteKind::kAsIs, false,
     entryMenu(kKeysEntries)},
    {kParamRoot, kParamRoot, kNoSlot, "Root", -1, nullptr, WriteKind::kAsIs, false,
     {Form::kWhole, 1.0, 0.0f, 0.0f, {}, ""}},
};

constexpr int32_t kRowIndices = kFirstPlaySetting + kNumPlaySettings;

// The rows by index, each announced index and the reset command.
struct Table {
    ParameterInfo info[kNumParams];  // what a VST 2 host sees: the announced indices only
    const Row* rows[kRowIndices];
    const Row* reset;
    constexpr Table() : info{}, rows{}, reset(nullptr) {
        for (const Row& row : kRows) {
            if (row.first == kResetCommand) {
                reset = &row;
                continue;
            }
            for (int32_t index = row.first; index <= row.last; ++index) {
                rows[index] = &row;
                if (index >= kNumParams) continue;
                const int32_t slot = row.slotOffset == kNoSlot ? -1 : index + row.slotOffset;
                info[index] = {slot, row.name, row.numberBase, row.label, row.write, row.rebuilds};
            }
        }
    }
};

constexpr Table kTable;

const Row* rowOf(int32_t index) {
    if (index == kResetCommand) return kTable.reset;
    if (index < 0 || index >= kRowIndices) return nullptr;
    return kTable.rows[index];
}

}  // namespace

// A non-null result does not yet mean a stored parameter: index 62 has an entry too, with slot -1
// and a null name that must not be formatted.
const ParameterInfo* parameterInfo(int32_t index) {
    if (index < 0 || index >= kNumParams) return nullptr;
    return &kTable.info[index];
}

// Index 62 gives -1 just as an index outside the table does, so code that subscripts with the
// result has to start from a stored index.
int32_t slotOf(int32_t index) {
    const ParameterInfo* info = parameterInfo(index);
    return info ? info->slot : -1;
}

}  // namespace seqsynth

// ---- Presentation: the editor's conversions.

namespace seqsynth {
namespace {

constexpr float kFieldCeiling = 0.99f;  // a field's number at or beyond 1 stores this
constexpr size_t kFieldTextBytes = 11;      // what an entry field's number is read from
constexpr size_t kDisplayChars = 7;         // a field shows at most this much

// Index 62 and indices outside the table are not presented.
const Presentation& presentationOf(int32_t index) {
    const Row* row = rowOf(index);
    return row ? row->shown : kNotShown;
}

bool described(int32_t index) {
    return presentationOf(index).form != Form::kNone;
}

// Divides in double and rounds to float once, at the end, so 7 / 100 gives the same float as the
// literal 0.07f.
float quotient(double number, double divisor) {
    return static_cast<float>(number / divisor);
}

// value with two decimals, as "%.2f" writes it in the C locale, whatever locale the host
// has set: a host's decimal comma would break every field.
std::string twoDecimals(double value) {
    // The largest double takes 309 digits before the point; with sign, point and two decimals that
    // is 313 characters, so the buffer holds every finite value. to_chars writes no terminator,
    // hence the string is built from the end pointer.
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, result.ec == std::errc{} ? result.ptr : text);
}

// Cuts without rounding: "12345.68" becomes "12345.6". toEditor parses the cut text, so its number
// loses the same digits.
std::string cutToDisplay(std::string text) {
    if (text.size() > kDisplayChars) text.resize(kDisplayChars);
    return text;
}

// The value's hundredths without leading zeros: "%.2f", then the digits after "0." read
// back as a whole number. Values whose two-decimal form does not start with "0." (0.995 and
// up, negatives) show their hundredths the same way: 1.00 shows 100, -0.05 shows -5.
std::string hundredthsText(float value) {
    // Rounding happens once, in the decimal text; the digits are then just regrouped. 0.05 gives
    // "0.05", whole 0 and hundredths 5. -0.001 gives "-0.00", whose negated zero shows as a plain
    // 0.
    const std::string fixed = twoDecimals(static_cast<double>(value));
    char text[64];
    const char* p = fixed.c_str();
    const bool negative = *p == '-';
    if (negative) ++p;
    long long whole = 0;
    int digits = 0;
    // Stopping at 12 digits keeps whole * 100 far inside the range of long long; a number that
    // long is shown as its cut two-decimal text instead.
    while (*p >= '0' && *p <= '9' && digits < 12) {
        whole = whole * 10 + (*p++ - '0');
        ++digits;
    }
    // The order matters: evaluation stops at the first failed test, so p[1] and p[2] are not read
    // beyond the string's terminator.
    if (digits == 0 || digits >= 12 || p[0] != '.' || p[1] < '0' || p[1] > '9' || p[2] < '0' ||
        p[2] > '9')
        return cutToDisplay(fixed);  // nan, inf or huge: the two-decimal text as it is
    long long hundredths = whole * 100 + (p[1] - '0') * 10 + (p[2] - '0');
    if (negative) hundredths = -hundredths;
    std::snprintf(text, sizeof text, "%lld", hundredths);
    return cutToDisplay(text);
}

// "%3.2f", "%2.2f" and "%1.2f" alike: their widths are below any two-decimal text's length.
std::string scaledText(float value, double scale) {
    // Scales in double before rounding to two decimals: the float for 0.12 lies slightly low and
    // gives about 119.999997 at scale 1000, which still shows as 120.00.
    return cutToDisplay(twoDecimals(static_cast<double>(value) * scale));
}

// The result is a view into the argument's characters, so those must outlive it. Text of nothing
// but blanks gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A whole text that is one number, nothing around it but blanks.
std::optional<double> plainNumber(std::string_view text) {
    const std::string_view t = trimmed(text);
    double number = 0.0;
    // from_chars takes no leading plus, so "+5" is refused here, although an entry field accepts
    // it. It does accept "inf" and "nan", which the callers have to deal with.
    const auto result = std::from_chars(t.data(), t.data() + t.size(), number);
    if (t.empty() || result.ec != std::errc{} || result.ptr != t.data() + t.size())
        return std::nullopt;
    return number;
}

// The last entry of `count` that stored reaches, or -1.
int32_t lastReachedEntry(int32_t index, float stored, int32_t count) {
    // Thresholds rise with the entry number, so the last hit is the highest entry reached: 0.3 in
    // a menu of tenths reaches 0 to 3 and gives 3. A value above the last entry gives the last
    // one.
    int32_t shown = -1;
    for (int32_t entry = 0; entry < count; ++entry)
        if (menuEntryReached(index, stored, entry)) shown = entry;
    return shown;
}

// Has to be asked before the menu search, which would answer with the last built-in shape,
// "chirp", for any value from 0.1 up.
bool playsLoadedWave(int32_t index, float stored) {
    return index == kParamSeqBType &&
           static_cast<double>(stored) >= static_cast<double>(kLoadedWaveValue);
}

// Described indices in the order of parameterDescriptions(): place i holds index i, but for the
// reset command in place 62.
constexpr size_t kDescribed = kNumSlots + 1 + kNumPlaySettings;
constexpr int32_t describedIndex(size_t place) {
    return place == static_cast<size_t>(kParamNone) ? kResetCommand : static_cast<int32_t>(place);
}

struct Descriptions {
    std::array<std::string, kDescribed> names;
    std::array<std::string, kDescribed> titles;
    std::array<std::string, kDescribed> symbols;
    std::array<ParamDescription, kDescribed> table;

    Descriptions() {
        float defaults[kNumSlots];
        fillDefaultProgram(defaults);
        for (size_t i = 0; i < kDescribed; ++i) {
            const size_t at = i;
            const int32_t index = describedIndex(i);
            const Row& row = *rowOf(index);
            const Presentation& p = row.shown;
            char name[32];
            if (row.numberBase >= 0)
                std::snprintf(name, sizeof name, row.name, index - row.numberBase);
            else
                std::snprintf(name, sizeof name, "%s", row.name);
            names[at] = name;
            const std::string_view label = row.label ? row.label : std::string_view();
            titles[at] = std::string(trimmed(names[at]));
            for (char c : titles[at]) {
                if (c >= 'A' && c <= 'Z') symbols[at] += static_cast<char>(c - 'A' + 'a');
                if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) symbols[at] += c;
            }
            ParamDescription& d = table[at];
            d.index = index;
            d.name = names[at];
            d.title = titles[at];
            d.symbol = symbols[at];
            d.label = label;
            d.unit = p.unit;
            d.entries = p.entries;
            switch (p.form) {
            case Form::kHundredths:
            case Form::kScaled:
                d.kind = ParamKind::kNumber;
                d.integer = false;
                d.minimum = 0.0;
                d.maximum = toEditor(index, kFieldCeiling);
                // The arpeggio fields show 0.99 as 19.80 and 4.95, which store one float below
                // it; the whole number above is what a user types to reach the ceiling.
                if (toStored(index, d.maximum) != kFieldCeiling) d.maximum = std::ceil(d.maximum);
                break;
            case Form::kSlider:
                d.kind = ParamKind::kNumber;
                d.integer = false;
                d.minimum = 0.0;
                d.maximum = 1.0;
                break;
            case Form::kMenu:
                d.kind = ParamKind::kMenu;
                d.integer = true;
                d.minimum = 0.0;
                d.maximum = static_cast<double>(p.entries.size() - 1);
                break;
            case Form::kSwitch:
            case Form::kCommand:
            case Form::kNone:
                d.kind = p.form == Form::kSwitch ? ParamKind::kSwitch : ParamKind::kCommand;
                d.integer = true;
                d.minimum = 0.0;
                d.maximum = 1.0;
                break;
            case Form::kWhole:
                d.kind = ParamKind::kNumber;
                d.integer = true;
                d.minimum = 0.0;
                d.maximum = kMaxKey;
                break;
            }
            if (index >= 0 && index < kNumSlots)
                d.defaultValue = toEditor(index, defaults[slotOf(index)]);
            else if (isPlaySetting(index))
                d.defaultValue = toEditor(index, kPlaySettingDefaults[index - kFirstPlaySetting]);
            else
                d.defaultValue = 0.0;
        }
    }
};

const Descriptions& descriptions() {
    // A function-local static is initialised once even when several threads arrive together, and
    // it lives to the program's end, so the pointers and views handed out remain valid.
    static const Descriptions kDescriptions;
    return kDescriptions;
}

}  // namespace

const ParamDescription* describeParameter(int32_t index) {
    if ((index >= 0 && index < kNumSlots) || isPlaySetting(index))
        return &descriptions().table[static_cast<size_t>(index)];
    if (index == kResetCommand) return &descriptions().table[static_cast<size_t>(kParamNone)];
    return nullptr;
}

std::span<const ParamDescription> parameterDescriptions() {
    return descriptions().table;
}

bool menuEntryReached(int32_t index, float stored, int32_t entry) {
    const Presentation& p = presentationOf(index);
    if (p.form != Form::kMenu || !described(index)) return false;
    const float v = index >= kParamComb0 && index < kParamSeqALen ? foldCombValue(stored) : stored;
    return static_cast<double>(entry) / p.divisor - static_cast<double>(p.tolerance) <=
           static_cast<double>(v);
}

float menuEntryValue(int32_t index, int32_t entry) {
    const Presentation& p = presentationOf(index);
    if (p.form != Form::kMenu) return 0.0f;
    return quotient(static_cast<double>(entry), p.divisor);
}

float toStored(int32_t index, double editorValue) {
    if (!described(index)) return 0.0f;
    const Presentation& p = presentationOf(index);
    switch (p.form) {
    case Form::kHundredths:
    case Form::kScaled: {
        if (std::isnan(editorValue)) return p.floor;
        // The field reads a float; beyond float range it reads infinity.
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        const double largest = static_cast<double>(std::numeric_limits<float>::max());
        const float number = editorValue > largest    ? kInfinity
                             : editorValue < -largest ? -kInfinity
                                                      : static_cast<float>(editorValue);
        const float value = quotient(static_cast<double>(number), p.divisor);
        if (value >= 1.0f) return kFieldCeiling;
        if (value < 0.0f) return p.floor;
        return value;
    }
    case Form::kMenu: {
        if (std::isnan(editorValue)) editorValue = 0.0;
        const double last = static_cast<double>(p.entries.size() - 1);
        const double entry = std::clamp(std::nearbyint(editorValue), 0.0, last);
        return menuEntryValue(index, static_cast<int32_t>(entry));
    }
    case Form::kSlider:
        if (std::isnan(editorValue)) return 0.0f;
        return static_cast<float>(std::clamp(editorValue, 0.0, 1.0));
    case Form::kSwitch:
    case Form::kCommand:
    case Form::kNone:
        return editorValue > static_cast<double>(kSwitchThreshold) ? 1.0f : 0.0f;
    case Form::kWhole:
        if (std::isnan(editorValue)) return 0.0f;
        return static_cast<float>(std::clamp(std::nearbyint(editorValue), 0.0, static_cast<double>(kMaxKey)));
    }
    return 0.0f;
}

double toEditor(int32_t index, float stored) {
    if (!described(index)) return 0.0;
    const Presentation& p = presentationOf(index);
    switch (p.form) {
    case Form::kHundredths:
    case Form::kScaled: {
        const std::string text = displayText(index, stored);
        double number = 0.0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
        if (result.ec == std::errc{} && result.ptr == text.data() + text.size()) return number;
        // nan, inf, or cut short: the value itself in the field's units
        return static_cast<double>(stored) * p.divisor;
    }
    case Form::kMenu: {
        if (playsLoadedWave(index, stored)) return kLoadedWaveEntry;
        return std::max(0, lastReachedEntry(index, stored, static_cast<int32_t>(p.entries.size())));
    }
    case Form::kSlider:
        return static_cast<double>(stored);
    case Form::kSwitch:
        return stored > kSwitchThreshold ? 1.0 : 0.0;
    case Form::kWhole:
        return static_cast<double>(toStored(index, static_cast<double>(stored)));
    case Form::kCommand:
    case Form::kNone:
        return 0.0;
    }
    return 0.0;
}

std::string displayText(int32_t index, float stored) {
    if (!described(index)) return {};
    const Presentation& p = presentationOf(index);
    switch (p.form) {
    case Form::kHundredths:
        return hundredthsText(stored);
    case Form::kScaled:
        return scaledText(stored, p.divisor);
    case Form::kMenu:
        if (playsLoadedWave(index, stored)) return std::string(kLoadedWaveText);
        return std::string(p.entries[static_cast<size_t>(toEditor(index, stored))]);
    case Form::kSlider: {
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, stored);
        return std::string(text, result.ptr);
    }
    case Form::kSwitch:
        return stored > kSwitchThreshold ? "on" : "off";
    case Form::kWhole:
        return std::to_string(static_cast<int32_t>(toEditor(index, stored)));
    case Form::kCommand:
    case Form::kNone:
        return {};
    }
    return {};
}

std::optional<float> storedFromText(int32_t index, std::string_view text) {
    if (!described(index)) return std::nullopt;
    const Presentation& p = presentationOf(index);
    switch (p.form) {
    case Form::kHundredths:
    case Form::kScaled: {
        char field[kFieldTextBytes + 1] = {};
        text.copy(field, kFieldTextBytes);
        float number = 0.0f;
        if (!readEntryNumber(field, number)) return std::nullopt;
        return toStored(index, static_cast<double>(number));
    }
    case Form::kMenu: {
        const std::string_view wanted = trimmed(text);
        for (size_t entry = 0; entry < p.entries.size(); ++entry)
            if (!wanted.empty() && trimmed(p.entries[entry]) == wanted)
                return toStored(index, static_cast<double>(entry));
        const std::optional<double> number = plainNumber(text);
        if (!number || *number != std::floor(*number) || *number < 0.0 ||
            *number >= static_cast<double>(p.entries.size()))
            return std::nullopt;
        return toStored(index, *number);
    }
    case Form::kSlider: {
        const std::optional<double> number = plainNumber(text);
        if (!number || std::isnan(*number)) return std::nullopt;
        return toStored(index, *number);
    }
    case Form::kSwitch: {
        const std::string_view word = trimmed(text);
        if (word == "on") return 1.0f;
        if (word == "off") return 0.0f;
        const std::optional<double> number = plainNumber(text);
        if (!number || (*number != 0.0 && *number != 1.0)) return std::nullopt;
        return toStored(index, *number);
    }
    case Form::kWhole: {
        const std::optional<double> number = plainNumber(text);
        if (!number || !std::isfinite(*number)) return std::nullopt;
        return toStored(index, *number);
    }
    case Form::kCommand:
    case Form::kNone:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace seqsynth
