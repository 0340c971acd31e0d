// The parameters as CLAP shows them: stable ids, editor units, the editor's texts.
#pragma once

#include <clap/ext/params.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/parameters.h"

namespace seqsynth::clap {

// 32-bit FNV-1a: a parameter's id is that of its symbol, so saved automation keeps pointing at
// the same setting when parameters are added or reordered.
constexpr uint32_t fnv1a32(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// One CLAP parameter: the stored parameters 0..61 in index order, the reset command, then the
// play settings "Clock", "Keys" and "Root".
struct ClapParam {
    clap_id id;
    int32_t index;  // 0..61, kResetCommand or 63..65
    const ParamDescription* description;
    bool stepped;
    double minimum;  // editor units
    double maximum;
    double defaultValue;
    float ceiling;  // number fields: the largest stored value, what the maximum stores
};

// All of them; empty when two symbols share an id (init refuses to load then).
std::span<const ClapParam> clapParams();
// By id, or by the core's index; null for none. Lock-free, allocation-free: the audio thread
// uses them.
const ClapParam* findParam(clap_id id);
const ClapParam* paramOfIndex(int32_t index);

void fillInfo(const ClapParam& param, clap_param_info_t& info);

// The stored value an editor-unit value from the host gives, as the editor would store it.
float storedFromClap(const ClapParam& param, double value);
// The host's value of a stored one.
double clapFromStored(const ClapParam& param, float stored);

// The editor's display text of a host value, and back; false when the text names no value or
// `size` leaves no room.
bool valueToText(const ClapParam& param, double value, char* display, uint32_t size);
std::optional<double> textToValue(const ClapParam& param, const char* display);

}  // namespace seqsynth::clap
