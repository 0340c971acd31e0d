// The parameter descriptions: names and ranges, the editor's conversions both ways, menus.
#include "engine/parameters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/program_bank.h"
#include "tests/support/test_helpers.h"

namespace seqsynth {
namespace {

using testsupport::bits;

// Divides in double and rounds to float once, so quotient(7, 100) is the float nearest to the
// double 0.07. A dividend given as a float, such as 133.3f, carries its own rounding into the
// division.
float quotient(double n, double d) {
    return static_cast<float>(n / d);
}

TEST(ParameterDescriptions, EveryStoredIndexThenTheResetCommandThenThePlaySettings) {
    const auto all = parameterDescriptions();
    ASSERT_EQ(all.size(), 66u);
    std::set<std::string_view> symbols;
    for (int32_t i = 0; i < 66; ++i) {
        if (i == 62) continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(all[static_cast<size_t>(i)].index, i);
        EXPECT_EQ(describeParameter(i), &all[static_cast<size_t>(i)]);
        const ParamDescription& d = all[static_cast<size_t>(i)];
        EXPECT_FALSE(d.symbol.empty());
        EXPECT_TRUE(d.symbol[0] >= 'a' && d.symbol[0] <= 'z') << d.symbol;
        for (char c : d.symbol) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
        EXPECT_TRUE(symbols.insert(d.symbol).second) << "repeated symbol " << d.symbol;
        EXPECT_FALSE(d.title.empty());
        EXPECT_NE(d.title.front(), ' ');
        EXPECT_NE(d.title.back(), ' ');
        EXPECT_LE(d.minimum, d.defaultValue);
        EXPECT_LE(d.defaultValue, d.maximum);
        EXPECT_EQ(d.kind == ParamKind::kMenu, !d.entries.empty());
    }
    EXPECT_EQ(all[62].index, kResetCommand);
    EXPECT_EQ(all[62].kind, ParamKind::kCommand);
    EXPECT_EQ(describeParameter(kResetCommand), &all[62]);
    for (int32_t outside : {-1, 62, 66, 649, 651}) EXPECT_EQ(describeParameter(outside), nullptr);
    // VST 2 sees none of the play settings.
    for (int32_t index : {kParamClock, kParamKeys, kParamRoot}) EXPECT_EQ(parameterInfo(index), nullptr);
}

TEST(ParameterDescriptions, NamesTitlesSymbolsAndKinds) {
    struct Case {
        int32_t index;
        const char* name;
        const char* title;
        const char* symbol;
        ParamKind kind;
        const char* unit;
    };
    const Case kCases[] = {
        {3, "NoteA #3", "NoteA #3", "notea3", ParamKind::kNumber, ""},
        {17, "NoteB #7", "NoteB #7", "noteb7", ParamKind::kNumber, ""},
        {22, "Comby #2", "Comby #2", "comby2", ParamKind::kMenu, ""},
        {30, "SeqALen ", "SeqALen", "seqalen", ParamKind::kMenu, ""},
        {39, "SeqBPm ", "SeqBPm", "seqbpm", ParamKind::kNumber, ""},
        {48, "   BPM  ", "BPM", "bpm", ParamKind::kNumber, "BPM"},
        {51, "Arp #2", "Arp #2", "arp2", ParamKind::kNumber, ""},
        {55, "Arp Per ", "Arp Per", "arpper", ParamKind::kNumber, ""},
        {58, "ArpOnOff", "ArpOnOff", "arponoff", ParamKind::kSwitch, ""},
        {59, "OSCA Src", "OSCA Src", "oscasrc", ParamKind::kSwitch, ""},
        {61, "SeqBType", "SeqBType", "seqbtype", ParamKind::kMenu, ""},
        {kResetCommand, "Reset", "Reset", "reset", ParamKind::kCommand, ""},
        {kParamClock, "Clock", "Clock", "clock", ParamKind::kMenu, ""},
        {kParamKeys, "Keys", "Keys", "keys", ParamKind::kMenu, ""},
        {kParamRoot, "Root", "Root", "root", ParamKind::kNumber, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.index);
        const ParamDescription* d = describeParameter(c.index);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->name, c.name);
        EXPECT_EQ(d->title, c.title);
        EXPECT_EQ(d->symbol, c.symbol);
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_EQ(d->unit, c.unit);
    }
    EXPECT_EQ(describeParameter(48)->label, parameterInfo(48)->label);
}

TEST(ParameterDescriptions, RangesAndDefaultsInEditorUnits) {
    struct Case {
        int32_t index;
        double minimum;
        double maximum;
        double defaultValue;
        bool integer;
    };
    const Case kCases[] = {
        {0, 0, 99, 5, false},       {13, 0, 99, 18, false},   // 0.03 + 3/20
        {20, 0, 17, 8, true},       {31, 0, 9, 7, true},      {33, 0, 99, 12, false},
        {36, 0, 1, 0.5, false},     {42, 0, 1, 0.2f, false},  {48, 0, 990, 120, false},
        {49, 0, 20, 2, false},    {55, 0, 99, 3, false},    {56, 0, 5, 3, true},
        {57, 0, 5, 0.5, false},  {58, 0, 1, 0, true},      {59, 0, 1, 1, true},
        {60, 0, 5, 0, true},        {61, 0, 9, 0, true},
        {kParamClock, 0, 2, 0, true}, {kParamKeys, 0, 2, 0, true}, {kParamRoot, 0, 127, 60, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.index);
        const ParamDescription* d = describeParameter(c.index);
        EXPECT_EQ(d->minimum, c.minimum);
        EXPECT_EQ(d->maximum, c.maximum);
        EXPECT_EQ(d->defaultValue, c.defaultValue);
        EXPECT_EQ(d->integer, c.integer);
    }
    // Every default is what the editor shows for the default program's stored value.
    float slots[kNumSlots];
    fillDefaultProgram(slots);
    for (int32_t i = 0; i < 62; ++i)
        EXPECT_EQ(describeParameter(i)->defaultValue, toEditor(i, slots[slotOf(i)])) << i;
}

TEST(ParameterDescriptions, MenusNameTheEditorsEntries) {
    const auto entries = [](int32_t index) { return describeParameter(index)->entries; };
    EXPECT_EQ(entries(20).size(), 18u);
    EXPECT_EQ(entries(20)[8], "A");
    EXPECT_EQ(entries(29)[17], "A^B");
    EXPECT_EQ(entries(30).size(), 10u);
    EXPECT_EQ(entries(32)[0], "1 beat");
    EXPECT_EQ(entries(56).size(), 6u);
    EXPECT_EQ(entries(56)[5], "6 steps");
    EXPECT_EQ(entries(60)[2], "3 ");
    ASSERT_EQ(entries(61).size(), 10u);
    EXPECT_EQ(entries(61)[0], "sin");
    EXPECT_EQ(entries(61)[9], "chirp");
    const std::vector<std::string_view> clock(entries(kParamClock).begin(), entries(kParamClock).end());
    EXPECT_EQ(clock, (std::vector<std::string_view>{"Own", "Host tempo", "Host transport"}));
    const std::vector<std::string_view> keys(entries(kParamKeys).begin(), entries(kParamKeys).end());
    EXPECT_EQ(keys, (std::vector<std::string_view>{"Off", "Transpose", "Play while held"}));
}

// Typed numbers and picked entries, as the editor stores them.
TEST(ParameterConversions, ToStoredScalesAndBoundsAsTheEditor) {
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int32_t index;
        double value;
        float stored;
    };
    const Case kCases[] = {
        {3, 7, quotient(7, 100)},
        {3, 150, 0.99f},
        {3, 100, 0.99f},
        {3, 99.5, quotient(99.5f, 100)},
        {3, -5, 0.0f},
        {3, kNaN, 0.0f},
        {3, 1e300, 0.99f},
        {3, -1e300, 0.0f},
        {34, 24, quotient(24, 100)},
        {55, 45, quotient(45, 100)},
        {48, 120, quotient(120, 1000)},
        {48, 133.3, quotient(133.3f, 1000)},  // read as a float first, as the field does
        {48, 2000, 0.99f},
        {48, 0, 0.0f},
        {48, -5, 0.001f},
        {48, kNaN, 0.001f},
        {50, 2.5, quotient(2.5, 20)},
        {50, 20, 0.99f},
        {57, 0.5, quotient(0.5, 5)},
        {57, 5, 0.99f},
        {20, 7, quotient(7, 100)},
        {20, 17, quotient(17, 100)},
        {20, 30, quotient(17, 100)},
        {30, 3, quotient(3, 10)},
        {31, -2, 0.0f},
        {56, 5, quotient(5, 10)},
        {60, 2, quotient(2, 10)},
        {60, 2.4, quotient(2, 10)},
        {61, 3, quotient(3, 100)},
        {61, kLoadedWaveEntry, quotient(9, 100)},  // a file is never picked by number
        {36, 0.25, 0.25f},
        {44, 1.5, 1.0f},
        {47, -0.5, 0.0f},
        {58, 1, 1.0f},
        {58, 0.2, 0.0f},
        {59, 0.7, 1.0f},
        {kResetCommand, 1, 1.0f},
        {kParamClock, 2, 2.0f},
        {kParamClock, 1.6, 2.0f},
        {kParamClock, 7, 2.0f},
        {kParamKeys, -1, 0.0f},
        {kParamKeys, kNaN, 0.0f},
        {kParamRoot, 64.4, 64.0f},
        {kParamRoot, 300, 127.0f},
        {kParamRoot, -3, 0.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.index << " <- " << c.value);
        EXPECT_EQ(bits(toStored(c.index, c.value)), bits(c.stored));
    }
    EXPECT_EQ(toStored(62, 0.5), 0.0f);
}

TEST(ParameterConversions, DisplayTextIsTheEditorsText) {
    struct Case {
        int32_t index;
        float stored;
        const char* text;
        double editor;
    };
    const Case kCases[] = {
        {3, 0.05f, "5", 5},          {3, 0.126f, "13", 13},       {3, 0.004f, "0", 0},
        {3, 0.995f, "100", 100},     {3, -0.05f, "-5", -5},       {34, 0.31f, "31", 31},
        {48, 0.12f, "120.00", 120},  {48, 0.001f, "1.00", 1},     {48, 0.99f, "990.00", 990},
        {50, 0.125f, "2.50", 2.5},   {57, 0.1f, "0.50", 0.5},     {30, 0.0f, "1 beat", 0},
        {30, 0.295f, "4 beats", 3},  {30, 0.285f, "3 beats", 2},  {31, 1.0f, "10 beats", 9},
        {56, 0.9f, "6 steps", 5},    {60, 0.2f, "3 ", 2},         {61, 0.03f, "inv", 3},
        {61, 0.099f, "chirp", 9},    {61, 0.1f, "File...", kLoadedWaveEntry},
        {61, 0.13f, "File...", kLoadedWaveEntry},                 {20, 0.17f, "A^B", 17},
        {20, 0.07f, "Cond", 7},      {29, 0.3f, "A<<B", 10},      // folded: 0.3 plays 0.1
        {31, -0.5f, "1 beat", 0},    {36, 0.5f, "0.5", 0.5},      {42, 0.3f, "0.3", 0.3f},
        {58, 1.0f, "on", 1},         {59, 0.0f, "off", 0},
        {kParamClock, 0.0f, "Own", 0},                            {kParamClock, 2.0f, "Host transport", 2},
        {kParamKeys, 1.0f, "Transpose", 1},                       {kParamRoot, 60.0f, "60", 60},
        {kParamRoot, 0.0f, "0", 0},                               {kParamRoot, 127.0f, "127", 127},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.stored);
        EXPECT_EQ(displayText(c.index, c.stored), c.text);
        EXPECT_EQ(toEditor(c.index, c.stored), c.editor);
    }
    EXPECT_EQ(displayText(62, 0.5f), "");
    // Not a number: the field shows the two-decimal text as it is.
    EXPECT_EQ(displayText(3, std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(displayText(48, 50.0f), "50000.0");  // cut to the field's seven characters
}

TEST(ParameterConversions, TextsReadBack) {
    struct Case {
        int32_t index;
        const char* text;
        std::optional<float> stored;
    };
    const Case kCases[] = {
        {3, "7", quotient(7, 100)},
        {3, "12abc", quotient(12, 100)},
        {3, "000000000075", quotient(7, 100)},  // only the first 11 characters count
        {3, "100", 0.99f},
        {3, "abc", std::nullopt},
        {3, "", std::nullopt},
        {48, "120.00", quotient(120, 1000)},
        {48, "-5", 0.001f},
        {57, "0.50", quotient(0.5, 5)},
        {30, "4 beats", quotient(3, 10)},
        {30, "  4 beats ", quotient(3, 10)},
        {30, "3", quotient(3, 10)},     // a plain entry number
        {30, "10", std::nullopt},
        {30, "2.5", std::nullopt},
        {60, "1", quotient(0, 10)},     // an entry's name comes before an entry number
        {60, "3 ", quotient(2, 10)},
        {20, "A", quotient(8, 100)},
        {20, "A+B!", quotient(1, 100)},
        {61, "racecar", quotient(8, 100)},
        {61, "File...", std::nullopt},
        {61, "nonsense", std::nullopt},
        {36, "0.25", 0.25f},
        {36, "2", 1.0f},
        {36, "x", std::nullopt},
        {36, "nan", std::nullopt},
        {58, "on", 1.0f},
        {58, "off", 0.0f},
        {58, "1", 1.0f},
        {58, "maybe", std::nullopt},
        {kResetCommand, "1", std::nullopt},
        {62, "1", std::nullopt},
        // The play settings store the entry or the key itself.
        {kParamClock, "Host transport", 2.0f},
        {kParamClock, "1", 1.0f},
        {kParamClock, "3", std::nullopt},
        {kParamKeys, " Play while held ", 2.0f},
        {kParamRoot, "61", 61.0f},
        {kParamRoot, "200", 127.0f},
        {kParamRoot, "-4", 0.0f},
        {kParamRoot, "C4", std::nullopt},
        {kParamRoot, "nan", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.index << " \"" << c.text << "\"");
        const std::optional<float> read = storedFromText(c.index, c.text);
        ASSERT_EQ(read.has_value(), c.stored.has_value());
        if (read) {
            EXPECT_EQ(bits(*read), bits(*c.stored));
        }
    }
}

// Whatever the editor can store shows a text that reads back as the same stored value.
TEST(ParameterConversions, DisplayedTextsReadBackToTheirValue) {
    for (const ParamDescription& d : parameterDescriptions()) {
        // The reset command has no text that reads back, so it would fail the has_value check
        // below.
        if (d.kind == ParamKind::kCommand) continue;
        SCOPED_TRACE(d.index);
        // Number fields are sampled at 401 evenly spaced points, both ends included. Menus and
        // switches are tried at each whole value up to their maximum.
        const int32_t steps = d.kind == ParamKind::kNumber ? 400 : static_cast<int32_t>(d.maximum);
        for (int32_t n = 0; n <= steps; ++n) {
            const double editorValue =
                d.kind == ParamKind::kNumber ? d.maximum * n / steps : static_cast<double>(n);
            const float stored = toStored(d.index, editorValue);
            const std::string text = displayText(d.index, stored);
            const std::optional<float> back = storedFromText(d.index, text);
            ASSERT_TRUE(back.has_value()) << text;
            // Fields show rounded numbers: the text, not the value, must survive.
            EXPECT_EQ(displayText(d.index, *back), text) << editorValue;
            // Menus, switches and the 0..1 fractions must return the very same float. Scaled
            // fields need not: 0.7425 typed for a note shows "1", which reads back as 0.01.
            if (d.kind != ParamKind::kNumber || d.maximum == 1.0) {
                EXPECT_EQ(bits(*back), bits(stored)) << text;
            }
        }
    }
}

// The cases pin the tolerance from both sides. On parameter 30 entry 3 lies at 0.3, reached from
// 0.295 but not from 0.285; on parameter 61 entry 11 lies at 0.11, reached from 0.1095 but not
// from 0.1085. A stored -0.5 does not even reach entry 0, although the display falls back to that
// entry's name.
TEST(ParameterConversions, MenuEntriesReachedFollowTheEditorsRule) {
    // entry / divisor − tolerance ≤ stored, in double.
    EXPECT_TRUE(menuEntryReached(30, 0.295f, 3));
    EXPECT_FALSE(menuEntryReached(30, 0.285f, 3));
    EXPECT_TRUE(menuEntryReached(61, 0.1095f, 11));
    EXPECT_FALSE(menuEntryReached(61, 0.1085f, 11));
    EXPECT_TRUE(menuEntryReached(20, 0.3f, 10));   // folds to 0.1
    EXPECT_FALSE(menuEntryReached(20, 0.3f, 11));
    EXPECT_FALSE(menuEntryReached(30, -0.5f, 0));
    EXPECT_FALSE(menuEntryReached(3, 0.5f, 0));    // no menu
    EXPECT_FALSE(menuEntryReached(30, std::numeric_limits<float>::quiet_NaN(), 0));
}

// What a menu entry stores, past the listed entries too: the wave menu's loaded files go on
// from the shapes, and the value each stores must play the file and show its entry again.
TEST(ParameterConversions, MenuEntryValuesContinuePastTheEntries) {
    struct Case {
        int32_t index;
        int32_t entry;
        float stored;
    };
    const Case kCases[] = {
        {30, 3, quotient(3, 10)},   {56, 5, quotient(5, 10)},   {60, 0, 0.0f},
        {20, 17, quotient(17, 100)}, {61, 9, quotient(9, 100)}, {61, 13, quotient(13, 100)},
        {61, 40, quotient(40, 100)}, {3, 2, 0.0f},                {36, 1, 0.0f},
        {62, 1, 0.0f},               {kResetCommand, 1, 0.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.index << " entry " << c.entry);
        EXPECT_EQ(bits(menuEntryValue(c.index, c.entry)), bits(c.stored));
    }
    for (int32_t entry = 0; entry < kWaveShapes; ++entry)
        EXPECT_EQ(bits(menuEntryValue(61, entry)), bits(toStored(61, entry))) << entry;
    for (int32_t entry = 13; entry < 40; ++entry) {
        SCOPED_TRACE(entry);
        const float value = menuEntryValue(61, entry);
        EXPECT_GE(value, kLoadedWaveValue);
        EXPECT_EQ(toEditor(61, value), kLoadedWaveEntry);
        EXPECT_TRUE(menuEntryReached(61, value, entry));
        EXPECT_FALSE(menuEntryReached(61, value, entry + 1));
    }
}

}  // namespace
}  // namespace seqsynth
