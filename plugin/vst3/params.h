// The parameters as VST 3 shows them: stable ids, normalised values over the editor's units,
// steps for menus and whole numbers, the editor's texts.
#pragma once

#include <travesty/edit_controller.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/parameters.h"

namespace seqsynth::vst3 {

// 32-bit FNV-1a of the symbol, as the CLAP build numbers its parameters, with the top bit
// cleared: VST 3 leaves ids of 2^31 and above to hosts.
constexpr v3_param_id paramIdOf(std::string_view symbol) {
    uint32_t h = 2166136261u;
    for (char c : symbol) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h & 0x7FFFFFFFu;
}

// The index of a parameter of VST 3's own, which nothing stores: the host's all-notes-off and
// all-sound-off controllers (CC 123 and 120, which VST 3 hosts send only as parameter changes
// through IMidiMapping) are mapped to it, and each of its points releases every key at its
// sample. Its plain value is the controller's value.
constexpr int32_t kAllNotesOff = kResetCommand + 1;
constexpr int16_t kAllSoundOffController = 120;
// The index of the program-change parameter, which sets every stored value from a program
// (programs.h) and stores nothing itself.
constexpr int32_t kProgramChange = kResetCommand + 2;
constexpr int16_t kAllNotesOffController = 123;

// One VST 3 parameter: the stored parameters 0..61 in index order, the reset command, the play
// settings "Clock", "Keys" and "Root" (63..65), then the hidden all-notes-off and the program
// change (programs.h).
struct Vst3Param {
    v3_param_id id;
    int32_t index;  // 0..61, kResetCommand, 63..65, kAllNotesOff or kProgramChange
    const ParamDescription* description;
    int32_t stepCount;  // 0: continuous
    double minimum;     // editor units
    double maximum;
};

// All of them; empty when two symbols share an id (the module refuses to load then).
std::span<const Vst3Param> vst3Params();
// By id; null for an id of no parameter. Lock-free and allocation-free: the audio thread uses it.
const Vst3Param* findParam(v3_param_id id);
// The parameter of a stored index, the reset command, a play setting, kAllNotesOff or
// kProgramChange; null for others.
const Vst3Param* paramOfIndex(int32_t index);

void fillInfo(const Vst3Param& param, v3_param_info& info);

// The normalised value of each stored parameter (0..61) in a program (programs.h): what the
// audio thread tells the host a program change set. The program must exist.
std::span<const double, kNumSlots> programValues(size_t program);

// Normalised 0..1 and editor units ("plain"), both ways: steps are equal slices of 0..1.
double plainOf(const Vst3Param& param, double normalized);
double normalizedOf(const Vst3Param& param, double plain);
// The stored value a normalised one gives, as the editor would store its plain value; and back.
float storedOf(const Vst3Param& param, double normalized);
double normalizedOfStored(const Vst3Param& param, float stored);
// The same, for a value that may be the host's copy of `current`: a host that reads our values
// back and keeps them as floats (Ardour does) sends that float, which stands for `current`, not
// for the stored value beside it that it would round to.
float storedOf(const Vst3Param& param, double normalized, float current);

// The editor's display text of a normalised value, and back; nullopt for a text that names no
// value.
std::string textOf(const Vst3Param& param, double normalized);
std::optional<double> normalizedOfText(const Vst3Param& param, std::string_view text);

}  // namespace seqsynth::vst3
