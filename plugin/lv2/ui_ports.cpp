// Port values for stored values, searched where toEditor's shown number loses digits.
#include "plugin/lv2/ui_ports.h"

#include <bit>
#include <cmath>

#include "engine/parameters.h"

namespace seqsynth::lv2 {
namespace {

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

float portValueFor(int32_t index, float stored) {
    const float shown = static_cast<float>(toEditor(index, stored));
    if (sameBits(toStored(index, static_cast<double>(shown)), stored)) return shown;
    const ParamDescription* d = describeParameter(index);
    if (d == nullptr || d->kind != ParamKind::kNumber || !(stored >= 0.0f)) return shown;
    // toStored never falls as its number grows, and non-negative floats order as their bits:
    // bisect the bits for the least number that stores at least `stored`. Numbers past the
    // field's maximum still store less than 1 (99.5 stores 0.995), so search well beyond it.
    uint32_t low = 0;
    uint32_t high = std::bit_cast<uint32_t>(static_cast<float>(2.0 * d->maximum + 1.0));
    if (toStored(index, static_cast<double>(std::bit_cast<float>(high))) < stored) return shown;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (toStored(index, static_cast<double>(std::bit_cast<float>(middle))) < stored) low = middle + 1;
        else high = middle;
    }
    const float found = std::bit_cast<float>(low);
    return sameBits(toStored(index, static_cast<double>(found)), stored) ? found : shown;
}

WavOutcome outcomeFromText(std::string_view text) {
    // The plug-in words each refusal for people; the editor only tells loaded from not.
    return text == "loaded" ? WavOutcome::kLoaded : WavOutcome::kCannotOpen;
}

}  // namespace seqsynth::lv2
