// The parameter table CLAP sees, built once from the core's descriptions.
#include "plugin/clap/params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace seqsynth::clap {
namespace {

// Oscillator B's wave: one entry past the built-in shapes keeps the table that is loaded. 0.1 is
// the first stored value that builds no shape.
constexpr float kKeepTableStored = 0.1f;

// 0..61, the reset command, then the play settings: CLAP's order, whose place 62 + i is index
// 62 + i for the play settings as well.
constexpr size_t kCount = static_cast<size_t>(kNumSlots) + 1 + static_cast<size_t>(kNumPlaySettings);

struct Table {
    std::array<ClapParam, kCount> params{};
    std::array<const ClapParam*, kCount> byId{};  // sorted by id, for lookups
    bool unique = true;

    Table() {
        const auto descriptions = parameterDescriptions();
        for (size_t i = 0; i < kCount && i < descriptions.size(); ++i) {
            const ParamDescription& d = descriptions[i];
            ClapParam& p = params[i];
            p.id = fnv1a32(d.symbol);
            p.index = d.index;
            p.description = &d;
            p.stepped = d.kind != ParamKind::kNumber || d.integer;
            p.minimum = d.minimum;
            p.maximum = d.index == kParamSeqBType ? static_cast<double>(kLoadedWaveEntry) : d.maximum;
            p.defaultValue = d.defaultValue;
            if (d.kind == ParamKind::kNumber) {
                // The arpeggio fields take 20 and 5 for their ceiling but show it as 19.80 and
                // 4.95; the values between would show texts ("20.00") that read back as the
                // ceiling. Their range ends where the ceiling's text does.
                p.ceiling = toStored(d.index, d.maximum);
                p.maximum = toEditor(d.index, p.ceiling);
            }
            byId[i] = &p;
        }
        std::sort(byId.begin(), byId.end(),
                  [](const ClapParam* a, const ClapParam* b) { return a->id < b->id; });
        for (size_t i = 0; i < kCount; ++i) {
            if (!byId[i]->description || byId[i]->id == CLAP_INVALID_ID) unique = false;
            if (i > 0 && byId[i - 1]->id == byId[i]->id) unique = false;
        }
    }
};

// Built in place on the first call, which entryInit makes through moduleReady, so later lookups
// find it ready. A copy would not do: its byId would still point into the original's params.
const Table& table() {
    static const Table kTable;
    return kTable;
}

bool isField(const ClapParam& param) {
    return param.description->kind == ParamKind::kNumber;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// An empty span stands for a failed id check; moduleReady turns it into false.
std::span<const ClapParam> clapParams() {
    const Table& t = table();
    if (!t.unique) return {};
    return t.params;
}

const ClapParam* paramOfIndex(int32_t index) {
    const auto params = clapParams();
    if (params.empty()) return nullptr;
    if (index >= 0 && index < kNumSlots) return &params[static_cast<size_t>(index)];
    if (index == kResetCommand) return &params[static_cast<size_t>(kNumSlots)];
    if (isPlaySetting(index)) return &params[static_cast<size_t>(index)];
    return nullptr;
}

// The binary search stops at the first id not below the wanted one, which for an unknown id is its
// larger neighbour or the end; hence the equality test.
const ClapParam* findParam(clap_id id) {
    const Table& t = table();
    const auto at = std::lower_bound(t.byId.begin(), t.byId.end(), id,
                                     [](const ClapParam* p, clap_id wanted) { return p->id < wanted; });
    return at != t.byId.end() && (*at)->id == id ? *at : nullptr;
}

void fillInfo(const ClapParam& param, clap_param_info_t& info) {
    std::memset(&info, 0, sizeof info);
    info.id = param.id;
    info.flags = param.stepped ? CLAP_PARAM_IS_STEPPED : 0;
    // The reset is a command, not a setting to record: its rising edge resets the engine.
    if (param.index != kResetCommand) info.flags |= CLAP_PARAM_IS_AUTOMATABLE;
    info.cookie = const_cast<ClapParam*>(&param);
    const std::string_view title = param.description->title;
    // copy writes no terminator: the cap leaves the last byte alone, and the memset above has made
    // it zero.
    title.copy(info.name, std::min(title.size(), sizeof info.name - 1));
    info.min_value = param.minimum;
    info.max_value = param.maximum;
    info.default_value = param.defaultValue;
}

float storedFromClap(const ClapParam& param, double value) {
    // A stepped value counts by its integer part.
    if (param.stepped && std::isfinite(value)) value = std::trunc(value);
    if (param.index == kResetCommand) return value >= 0.5 ? 1.0f : 0.0f;
    if (param.index == kParamSeqBType && value >= static_cast<double>(kLoadedWaveEntry))
        return kKeepTableStored;
    if (isField(param) && value >= param.maximum) return param.ceiling;
    return toStored(param.index, value);
}

double clapFromStored(const ClapParam& param, float stored) {
    if (param.index == kResetCommand) return stored > 0.5f ? 1.0 : 0.0;
    // The editor may store more than the ceiling (4.999 typed stores 0.9998); the host is
    // shown the end of the range.
    if (isField(param) && stored >= param.ceiling) return param.maximum;
    return toEditor(param.index, stored);
}

// The text describes the value after conversion to its stored form, so a stepped 2.9 reads the
// same as 2. Text longer than the buffer is cut, still terminated, and still reported as success.
bool valueToText(const ClapParam& param, double value, char* display, uint32_t size) {
    if (!display || size == 0) return false;
    const float stored = storedFromClap(param, value);
    const std::string text =
        param.index == kResetCommand ? (stored > 0.5f ? "on" : "off") : displayText(param.index, stored);
    std::snprintf(display, size, "%s", text.c_str());
    return true;
}

// Parsed text goes through the stored form and back, so the host gets the number clapFromStored
// would report for that setting. The reset takes exactly "on" or "off" in lower case, with outer
// spaces ignored.
std::optional<double> textToValue(const ClapParam& param, const char* display) {
    if (!display) return std::nullopt;
    const std::string_view text = trimmed(display);
    if (param.index == kResetCommand) {
        if (text == "on") return 1.0;
        if (text == "off") return 0.0;
        return std::nullopt;
    }
    if (param.index == kParamSeqBType && text == displayText(param.index, kKeepTableStored))
        return static_cast<double>(kLoadedWaveEntry);
    const std::optional<float> stored = storedFromText(param.index, text);
    if (!stored) return std::nullopt;
    return clapFromStored(param, *stored);
}

}  // namespace seqsynth::clap
