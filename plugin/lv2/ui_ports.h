// How the LV2 UI turns the editor's stored values into control-port values (editor units) and
// back, so that what the plug-in applies (toStored of the port) is what the editor stored.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/wav_import.h"

namespace seqsynth::lv2 {

// A port value that toStored turns back into exactly `stored`: toEditor's where that one does,
// else the number typed into a field with more digits than it shows. Where none exists (a
// loaded file's wave entry, past the menu's own entries) toEditor's.
float portValueFor(int32_t index, float stored);

// The outcome text of the plug-in's wave status message: "loaded", or a refusal.
WavOutcome outcomeFromText(std::string_view text);

}  // namespace seqsynth::lv2
