// Port values for stored values, searched where toEditor's shown number loses digits, and the
// plug-in's notify messages read for the UI.
#include "plugin/lv2/ui_ports.h"

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include <bit>
#include <cstring>
#include <cmath>
#include <limits>

#include "engine/parameters.h"
#include "plugin/lv2/atom_reader.h"
#include "plugin/lv2/uris.h"

namespace seqsynth::lv2 {
namespace {

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

float portValueFor(int32_t index, float stored) {
    const float shown = static_cast<float>(toEditor(index, stored));
    if (sameBits(toStored(index, static_cast<double>(shown)), stored)) return shown;
    const ParamDescription* d = describeParameter(index);
    if (d == nullptr || d->kind != ParamKind::kNumber || !std::isfinite(stored)) return shown;
    // A field stores its number divided by a scale (100 for notes, 1000 for the tempo), which
    // its half shows exactly. The typed number lies within a few floats of stored × scale.
    const double scale = toEditor(index, 0.5f) * 2.0;
    // The field's ceiling may have no such number below it; any number from the scale on
    // stores it.
    if (sameBits(toStored(index, scale), stored)) return static_cast<float>(scale);
    const float near = static_cast<float>(static_cast<double>(stored) * scale);
    constexpr int kSteps = 8;
    float below = near, above = near;
    for (int step = 0; step <= kSteps; ++step) {
        if (sameBits(toStored(index, static_cast<double>(below)), stored)) return below;
        if (sameBits(toStored(index, static_cast<double>(above)), stored)) return above;
        below = std::nextafter(below, -std::numeric_limits<float>::infinity());
        above = std::nextafter(above, std::numeric_limits<float>::infinity());
    }
    return shown;
}

WavOutcome outcomeFromText(std::string_view text) {
    // The plug-in words each refusal for people; the editor only tells loaded from not.
    return text == "loaded" ? WavOutcome::kLoaded : WavOutcome::kCannotOpen;
}

NoticeUris mapNoticeUris(const LV2_URID_Map& map) {
    auto m = [&map](const char* uri) { return map.map(map.handle, uri); };
    return {m(LV2_ATOM__Object), m(LV2_ATOM__String),     m(LV2_ATOM__Path),  m(LV2_ATOM__URID),
            m(LV2_ATOM__Int),    m(LV2_ATOM__Long),       m(LV2_ATOM__Vector), m(LV2_PATCH__Set),
            m(LV2_PATCH__property), m(LV2_PATCH__value),  m(kWaveUri),        m(kWaveStatusUri),
            m(kOutcomeUri),      m(kReasonUri),           m(kPlayPositionUri), m(kStepsUri),
            m(kSamplesUri)};
}

std::optional<PluginNotice> readNotice(const NoticeUris& uris, uint32_t size, const void* buffer) {
    const LV2_Atom_Object* object = asObject(atomWithin(buffer, size), uris.atomObject);
    if (object == nullptr) return std::nullopt;
    if (object->body.otype == uris.waveStatus) {
        const LV2_Atom* outcome = nullptr;
        const LV2_Atom* reason = nullptr;
        getProperties(object, {{uris.outcome, &outcome}, {uris.reason, &reason}});
        const std::optional<std::string_view> text = textOf(outcome, uris.atomString, uris.atomString);
        if (!text) return std::nullopt;
        return PluginNotice{PluginNotice::Kind::kStatus, std::string(*text),
                            std::string(textOf(reason, uris.atomString, uris.atomString).value_or("")), {}};
    }
    if (object->body.otype == uris.patchSet) {
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        getProperties(object, {{uris.patchProperty, &property}, {uris.patchValue, &value}});
        if (uridOf(property, uris.atomUrid) != uris.wave) return std::nullopt;
        const std::optional<std::string_view> path = textOf(value, uris.atomPath, uris.atomString);
        if (!path) return std::nullopt;
        return PluginNotice{PluginNotice::Kind::kPlaying, {}, {}, std::string(*path)};
    }
    if (object->body.otype == uris.playPosition) {
        const LV2_Atom* steps = nullptr;
        const LV2_Atom* samples = nullptr;
        getProperties(object, {{uris.steps, &steps}, {uris.samples, &samples}});
        const void* elements = vectorElements(steps, uris.atomVector, uris.atomInt, sizeof(int32_t), kNumSequencers);
        if (elements == nullptr || samples == nullptr || samples->type != uris.atomLong ||
            samples->size != sizeof(int64_t))
            return std::nullopt;
        PluginNotice notice{PluginNotice::Kind::kPosition, {}, {}, {}};
        std::memcpy(notice.position.step, elements, sizeof notice.position.step);
        int64_t count;
        std::memcpy(&count, samples + 1, sizeof count);
        notice.position.samples = static_cast<uint64_t>(count);
        // A step no sequencer has would light nothing, or something past the window's fields.
        for (const int32_t step : notice.position.step)
            if (step < 0 || step >= kNumSteps) return std::nullopt;
        return notice;
    }
    return std::nullopt;
}

}  // namespace seqsynth::lv2
