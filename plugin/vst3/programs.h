// The factory presets (resources/presets.json) as VST 3 programs: one program list in the root
// unit (IUnitInfo), chosen through the program-change parameter.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/constants.h"
#include "engine/parameters.h"
#include "plugin/vst3/params.h"

namespace seqsynth::vst3 {

// A value a preset names: the parameter's symbol and the number the editor shows for it.
struct PresetValue {
    std::string_view symbol;
    double value;
};
struct FactoryPreset {
    std::string_view label;
    std::span<const PresetValue> values;
};
// The presets as the build read them from the presets file.
std::span<const FactoryPreset> factoryPresets();

constexpr int32_t kProgramListId = 1;

// A program: its label and the stored value of every parameter 0..61 by index, the default
// where the preset names none. The play settings are not part of it.
struct Program {
    std::string_view label;
    std::array<float, kNumSlots> values;
};
// Built by the first call, which allocates: make it off the audio thread (the parameter table
// does, when the module loads).
std::span<const Program> programs();
// The program-change parameter: a menu of the programs' labels.
const ParamDescription& programDescription();

}  // namespace seqsynth::vst3
