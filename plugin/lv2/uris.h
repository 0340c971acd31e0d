// The LV2 plug-in's names and port numbers, shared by the DSP module, its TTL generator, the UI
// and the tests, so that none of them can disagree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/constants.h"
#include "engine/parameters.h"

namespace seqsynth::lv2 {

inline constexpr const char* kPluginUri = "urn:seqsynth:synth";
inline constexpr const char* kUiUri = "urn:seqsynth:synth#ui";
inline constexpr const char* kPresetUriPrefix = "urn:seqsynth:preset:";
// The wave file of oscillator B: a patch:writable parameter of range atom:Path, and the state key.
inline constexpr const char* kWaveUri = "urn:seqsynth:synth#wave";
// What a wave load came to, sent on the notify port after every load attempt:
// [ a kWaveStatusUri ; kWaveUri <the path playing> ; kOutcomeUri "loaded" / "refused: ..." ;
//   kReasonUri "the reader's words" (for a refusal, where known) ].
inline constexpr const char* kWaveStatusUri = "urn:seqsynth:synth#WaveStatus";
inline constexpr const char* kOutcomeUri = "urn:seqsynth:synth#outcome";
inline constexpr const char* kReasonUri = "urn:seqsynth:synth#reason";
// Where the sequencers are, for the UI to light their steps, sent when a step moves and now and
// then while audio runs: [ a kPlayPositionUri ; kStepsUri (atom:Vector of atom:Int: A, B, C) ;
// kSamplesUri (atom:Long: samples rendered) ].
inline constexpr const char* kPlayPositionUri = "urn:seqsynth:synth#PlayPosition";
inline constexpr const char* kStepsUri = "urn:seqsynth:synth#steps";
inline constexpr const char* kSamplesUri = "urn:seqsynth:synth#samples";

inline constexpr const char* kDspBinary = "seqsynth_dsp.so";
inline constexpr const char* kUiBinary = "seqsynth_ui.so";

// Port order, kept stable: sessions and presets name ports by symbol, but hosts store indices too.
enum Port : uint32_t {
    kPortAudioIn = 0,
    kPortAudioOut = 1,
    kPortControl = 2,  // atom sequence in: patch:Set / patch:Get of the wave file
    kPortNotify = 3,   // atom sequence out: the wave file and load outcomes
    kPortFirstParameter = 4,  // parameter i (0..61) is port kPortFirstParameter + i
    kPortReset = kPortFirstParameter + kNumSlots,  // trigger: the engine's reset command
    // The play settings "Clock", "Keys" and "Root" (indices 63..65), added after the ports that
    // sessions and presets already name.
    kPortFirstPlaySetting,
    kPortCount = kPortFirstPlaySetting + kNumPlaySettings,
};

// The port of a stored index or play setting, or 0 (no port) for anything else.
constexpr uint32_t portOfIndex(int32_t index) {
    if (index >= 0 && index < kNumSlots) return kPortFirstParameter + static_cast<uint32_t>(index);
    if (isPlaySetting(index)) return kPortFirstPlaySetting + static_cast<uint32_t>(index - kFirstPlaySetting);
    return 0;
}

// Longest path the plug-in accepts for a wave file, in bytes.
inline constexpr uint32_t kMaxPathBytes = 4096;
// Longest reason the notify port carries for a refused file, in bytes; longer ones are cut.
inline constexpr size_t kMaxReasonBytes = 160;

}  // namespace seqsynth::lv2
