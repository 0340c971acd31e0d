// The parameter table VST 3 sees, built once from the core's descriptions.
#include "plugin/vst3/params.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "plugin/vst3/binding.h"
#include "plugin/vst3/programs.h"

namespace seqsynth::vst3 {
namespace {

// Oscillator B's wave: one entry past the built-in shapes keeps the table that is loaded. 0.1 is
// the first stored value that builds no shape.
constexpr float kKeepTableStored = 0.1f;

// The stored parameters, the reset command, the play settings, then all-notes-off and the
// program change.
constexpr size_t kCoreCount = static_cast<size_t>(kNumSlots) + 1 + static_cast<size_t>(kNumPlaySettings);
constexpr size_t kAllNotesOffPlace = kCoreCount;
constexpr size_t kProgramPlace = kCoreCount + 1;
constexpr size_t kCount = kCoreCount + 2;

constexpr ParamDescription kAllNotesOffDescription{
    kAllNotesOff, "All notes off", "All notes off", "allnotesoff", "", "", ParamKind::kCommand, true, 0.0, 127.0,
    0.0, {}};

struct Table {
    std::array<Vst3Param, kCount> params{};
    std::array<const Vst3Param*, kCount> byId{};  // sorted by id, for lookups
    std::vector<std::array<double, kNumSlots>> programValues;  // normalised, by program and index
    bool unique = true;

    Table() {
        const auto descriptions = parameterDescriptions();
        for (size_t i = 0; i < kCount && (i < descriptions.size() || i >= kCoreCount); ++i) {
            const ParamDescription& d = i == kAllNotesOffPlace ? kAllNotesOffDescription
                                        : i == kProgramPlace   ? programDescription()
                                                               : descriptions[i];
            Vst3Param& p = params[i];
            p.id = paramIdOf(d.symbol);
            p.index = d.index;
            p.description = &d;
            p.minimum = d.minimum;
            p.maximum = d.index == kParamSeqBType ? static_cast<double>(kLoadedWaveEntry) : d.maximum;
            const bool stepped = d.kind != ParamKind::kNumber || d.integer;
            p.stepCount = stepped ? static_cast<int32_t>(p.maximum - p.minimum) : 0;
            byId[i] = &p;
        }
        std::sort(byId.begin(), byId.end(), [](const Vst3Param* a, const Vst3Param* b) { return a->id < b->id; });
        for (size_t i = 0; i < kCount; ++i) {
            if (!byId[i]->description) unique = false;
            if (i > 0 && byId[i - 1]->id == byId[i]->id) unique = false;
        }
        for (const Program& program : programs()) {
            std::array<double, kNumSlots>& normalized = programValues.emplace_back();
            for (size_t i = 0; i < normalized.size(); ++i) normalized[i] = normalizedOfStored(params[i], program.values[i]);
        }
    }
};

const Table& table() {
    static const Table kTable;
    return kTable;
}

// Ours, not the core's: the stored value is the plain one, a whole number (a menu's entry).
bool isOwn(const Vst3Param& param) {
    return param.index == kAllNotesOff || param.index == kProgramChange;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::span<const Vst3Param> vst3Params() {
    const Table& t = table();
    if (!t.unique) return {};
    return t.params;
}

const Vst3Param* findParam(v3_param_id id) {
    const Table& t = table();
    const auto at = std::lower_bound(t.byId.begin(), t.byId.end(), id,
                                     [](const Vst3Param* p, v3_param_id wanted) { return p->id < wanted; });
    return at != t.byId.end() && (*at)->id == id ? *at : nullptr;
}

const Vst3Param* paramOfIndex(int32_t index) {
    const Table& t = table();
    // The play settings' places are their indices.
    if ((index >= 0 && index < kNumSlots) || isPlaySetting(index)) return &t.params[static_cast<size_t>(index)];
    if (index == kResetCommand) return &t.params[static_cast<size_t>(kParamNone)];
    if (index == kAllNotesOff) return &t.params[kAllNotesOffPlace];
    return index == kProgramChange ? &t.params[kProgramPlace] : nullptr;
}

std::span<const double, kNumSlots> programValues(size_t program) {
    return table().programValues.at(program);
}

void fillInfo(const Vst3Param& param, v3_param_info& info) {
    info = {};
    info.param_id = param.id;
    toUtf16(param.description->title, info.title, 128);
    toUtf16(param.description->title, info.short_title, 128);
    toUtf16(param.description->unit, info.units, 128);
    info.step_count = param.stepCount;
    info.default_normalised_value = normalizedOf(param, param.description->defaultValue);
    info.unit_id = 0;  // the root unit
    // The reset is a command, not a setting to record: its rising edge resets the engine.
    // All-notes-off is the host's controllers' alone: neither listed nor recorded.
    // The program change is an action too: the values it sets are what a host records.
    if (param.index == kAllNotesOff) info.flags = V3_PARAM_IS_HIDDEN;
    else if (param.index == kProgramChange) info.flags = V3_PARAM_PROGRAM_CHANGE;
    else if (param.index != kResetCommand) info.flags = V3_PARAM_CAN_AUTOMATE;
    if (param.description->kind == ParamKind::kMenu) info.flags |= V3_PARAM_IS_LIST;
}

double plainOf(const Vst3Param& param, double normalized) {
    normalized = std::clamp(std::isfinite(normalized) ? normalized : 0.0, 0.0, 1.0);
    if (param.stepCount > 0) {
        const double step = std::min(static_cast<double>(param.stepCount),
                                     std::floor(normalized * static_cast<double>(param.stepCount + 1)));
        return param.minimum + step;
    }
    return param.minimum + normalized * (param.maximum - param.minimum);
}

double normalizedOf(const Vst3Param& param, double plain) {
    if (!std::isfinite(plain) || !(param.maximum > param.minimum)) return 0.0;
    const double n = param.stepCount > 0
                         ? (std::trunc(plain) - param.minimum) / static_cast<double>(param.stepCount)
                         : (plain - param.minimum) / (param.maximum - param.minimum);
    return std::clamp(n, 0.0, 1.0);
}

float storedOf(const Vst3Param& param, double normalized) {
    const double plain = plainOf(param, normalized);
    if (param.index == kResetCommand) return plain >= 0.5 ? 1.0f : 0.0f;
    if (isOwn(param)) return static_cast<float>(plain);
    if (param.index == kParamSeqBType && plain >= static_cast<double>(kLoadedWaveEntry)) return kKeepTableStored;
    return toStored(param.index, plain);
}

double normalizedOfStored(const Vst3Param& param, float stored) {
    if (param.index == kResetCommand) return stored > 0.5f ? 1.0 : 0.0;
    if (isOwn(param)) return normalizedOf(param, static_cast<double>(stored));
    return normalizedOf(param, toEditor(param.index, stored));
}

float storedOf(const Vst3Param& param, double normalized, float current) {
    const float fresh = storedOf(param, normalized);
    if (fresh == current) return current;
    // Only a value a few floats from the current one can be the host's copy of it; the rest
    // (automation moving on) spares the text conversion the check makes.
    const float ulp = std::nextafter(std::fabs(current), std::numeric_limits<float>::infinity()) - std::fabs(current);
    if (!(std::fabs(fresh - current) <= 4.0f * ulp)) return fresh;
    const double known = normalizedOfStored(param, current);
    if (known == normalized || static_cast<float>(known) == static_cast<float>(normalized)) return current;
    return fresh;
}

std::string textOf(const Vst3Param& param, double normalized) {
    const float stored = storedOf(param, normalized);
    if (isOwn(param)) {
        const auto entries = param.description->entries;
        const auto n = static_cast<size_t>(stored);
        return n < entries.size() ? std::string(entries[n]) : std::to_string(n);
    }
    if (param.index == kResetCommand) return stored > 0.5f ? "on" : "off";
    return displayText(param.index, stored);
}

std::optional<double> normalizedOfText(const Vst3Param& param, std::string_view text) {
    text = trimmed(text);
    if (param.index == kResetCommand) {
        if (text == "on") return 1.0;
        if (text == "off") return 0.0;
        return std::nullopt;
    }
    if (isOwn(param)) {
        const auto entries = param.description->entries;
        for (size_t n = 0; n < entries.size(); ++n)
            if (entries[n] == text) return normalizedOf(param, static_cast<double>(n));
        if (!entries.empty()) return std::nullopt;
        int32_t value = -1;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), value);
        if (read.ec != std::errc{} || read.ptr != text.data() + text.size() || value < 0 ||
            static_cast<double>(value) > param.maximum)
            return std::nullopt;
        return normalizedOf(param, static_cast<double>(value));
    }
    if (param.index == kParamSeqBType && text == displayText(param.index, kKeepTableStored))
        return normalizedOf(param, static_cast<double>(kLoadedWaveEntry));
    const std::optional<float> stored = storedFromText(param.index, text);
    if (!stored) return std::nullopt;
    return normalizedOfStored(param, *stored);
}

}  // namespace seqsynth::vst3
