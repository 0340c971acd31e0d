// The LV2 UI's control-port values: every value the editor can store crosses the port (editor
// units) and comes back as the same bits, where the plug-in applies toStored to the port.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/layout.h"
#include "engine/parameters.h"
#include "plugin/lv2/ui_ports.h"

namespace {

namespace layout = seqsynth::layout;
using seqsynth::lv2::portValueFor;

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

struct Stored {
    int32_t index;
    float value;
    std::string how;  // what the user did, for the failure message
};

std::string twoDecimals(int64_t hundredths) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return text;
}

// Whether a field shows the number typed into it (12 for "12", not for "12.345").
bool showsAsTyped(int32_t index, float stored, const std::string& text) {
    return std::stod(seqsynth::displayText(index, stored)) == std::stod(text);
}

// What each control of the window can store. Fields: numbers with two decimals across their
// range and beyond; with onlyShown, only those the field shows as typed.
std::vector<Stored> editorValues(bool onlyShown) {
    std::vector<Stored> out;
    for (const layout::ControlRow& row : layout::kControls) {
        const int32_t index = row.tag;
        switch (row.kind) {
        case layout::Kind::kField: {
            const double maximum = seqsynth::describeParameter(index)->maximum;
            const auto last = static_cast<int64_t>(std::ceil(maximum * 100.0));
            for (int64_t h = 0; h <= last + 100; ++h) {
                const std::string text = twoDecimals(h);
                const float stored = *seqsynth::storedFromText(index, text);
                if (!onlyShown || showsAsTyped(index, stored, text)) out.push_back({index, stored, "typed " + text});
            }
            if (!onlyShown)
                for (const char* text : {"12.345", "0.001", "0.5555", "99.999", "98.765", "1e-5", "3.14159"})
                    if (auto stored = seqsynth::storedFromText(index, text))
                        out.push_back({index, *stored, std::string("typed ") + text});
            for (const char* text : {"abc", "-3", "100000", ""})
                if (auto stored = seqsynth::storedFromText(index, text))
                    out.push_back({index, *stored, std::string("typed '") + text + "'"});
            break;
        }
        case layout::Kind::kMenu: {
            for (size_t e = 0; e < seqsynth::describeParameter(index)->entries.size(); ++e)
                out.push_back({index, seqsynth::toStored(index, static_cast<double>(e)),
                               "menu entry " + std::to_string(e)});
            break;
        }
        case layout::Kind::kSwitch:
            out.push_back({index, 0.0f, "switch off"});
            out.push_back({index, 1.0f, "switch on"});
            break;
        case layout::Kind::kSlider: {
            // The handle's every pixel, from either end (the sliders run right to left).
            const int32_t travel = row.maxX - row.minX;
            for (int32_t k = 0; k <= travel; ++k) {
                const float fraction = static_cast<float>(k) / static_cast<float>(travel);
                out.push_back({index, fraction, "slider pixel " + std::to_string(k)});
                out.push_back({index, 1.0f - fraction, "slider pixel " + std::to_string(travel - k) + " (right)"});
            }
            break;
        }
        case layout::Kind::kKick:
            break;
        }
    }
    return out;
}

TEST(Lv2UiPorts, ShownValuesRoundTripThroughToEditor) {
    // The plain conversions alone: what the editor shows reads back as what it stored.
    // The field ceiling of the arpeggio notes and rate does not come back: toEditor gives
    // 19.8 and 4.95, which store one float below 0.99. The port search below covers them.
    const auto ceilingLost = [](const Stored& s) {
        const bool arp = (s.index >= seqsynth::kParamArp0 && s.index < seqsynth::kParamArpPer) ||
                         s.index == seqsynth::kParamArpRate;
        return arp && sameBits(s.value, seqsynth::toStored(s.index, 1e9));
    };
    for (const Stored& s : editorValues(true)) {
        if (ceilingLost(s)) continue;
        const float back = seqsynth::toStored(s.index, seqsynth::toEditor(s.index, s.value));
        EXPECT_TRUE(sameBits(back, s.value)) << "index " << s.index << ", " << s.how << ": stored " << s.value
                                             << " comes back " << back;
    }
}

TEST(Lv2UiPorts, EveryStoredValueRoundTripsThroughThePort) {
    for (const Stored& s : editorValues(false)) {
        const float port = portValueFor(s.index, s.value);
        const float back = seqsynth::toStored(s.index, static_cast<double>(port));
        EXPECT_TRUE(sameBits(back, s.value)) << "index " << s.index << ", " << s.how << ": stored " << s.value
                                             << " written as " << port << " comes back " << back;
    }
}

TEST(Lv2UiPorts, PortValuesAreTheShownNumbersWhereTheyRoundTrip) {
    // Hosts show the port: a plain number stays that number; the search only adds digits a
    // field does not show. A loaded file's wave entry has no number of its own: the menu's
    // file number, which plays whatever file the plug-in loaded.
    struct Case { int32_t index; float stored; float port; };
    const Case kCases[] = {
        {seqsynth::kParamNoteA0, *seqsynth::storedFromText(seqsynth::kParamNoteA0, "50"), 50.0f},
        {seqsynth::kParamBpm, *seqsynth::storedFromText(seqsynth::kParamBpm, "120"), 120.0f},
        {seqsynth::kParamArpRate, *seqsynth::storedFromText(seqsynth::kParamArpRate, "0.5"), 0.5f},
        {seqsynth::kParamSeqALen, seqsynth::toStored(seqsynth::kParamSeqALen, 3.0), 3.0f},
        {seqsynth::kParamSeqAPW, 0.25f, 0.25f},
        {seqsynth::kParamSeqBType, static_cast<float>(13.0 / 100.0), static_cast<float>(seqsynth::kLoadedWaveEntry)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(portValueFor(c.index, c.stored), c.port);
    }
    // More digits than shown: not the shown 12, but a number that stores the same.
    const float typed = *seqsynth::storedFromText(seqsynth::kParamNoteA0, "12.345");
    EXPECT_NE(portValueFor(seqsynth::kParamNoteA0, typed), 12.0f);
}

TEST(Lv2UiPorts, OnlyTheWordLoadedIsALoad) {
    EXPECT_EQ(seqsynth::lv2::outcomeFromText("loaded"), seqsynth::WavOutcome::kLoaded);
    for (const char* text : {"refused: not a RIFF/WAVE file", "refused", "", "loaded "})
        EXPECT_NE(seqsynth::lv2::outcomeFromText(text), seqsynth::WavOutcome::kLoaded) << text;
}

}  // namespace
