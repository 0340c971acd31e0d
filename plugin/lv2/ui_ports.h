// How the LV2 UI turns the editor's stored values into control-port values (editor units) and
// back, so that what the plug-in applies (toStored of the port) is what the editor stored.
#pragma once

#include <lv2/urid/urid.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/play_position.h"
#include "engine/wav_import.h"

namespace seqsynth::lv2 {

// A port value that toStored turns back into exactly `stored`: toEditor's where that one does,
// else the number typed into a field with more digits than it shows. Where none exists (a
// loaded file's wave entry, past the menu's own entries) toEditor's.
float portValueFor(int32_t index, float stored);

// The outcome text of the plug-in's wave status message: "loaded", or a refusal.
WavOutcome outcomeFromText(std::string_view text);

// What the UI reads the plug-in's notify port with.
struct NoticeUris {
    LV2_URID atomObject, atomString, atomPath, atomUrid, atomInt, atomLong, atomVector;
    LV2_URID patchSet, patchProperty, patchValue;
    LV2_URID wave, waveStatus, outcome, reason, playPosition, steps, samples;
};

NoticeUris mapNoticeUris(const LV2_URID_Map& map);

// One message of the plug-in's notify port.
struct PluginNotice {
    enum class Kind : uint8_t {
        kStatus,    // what a load came to: outcome
        kPlaying,   // the file that plays (path; empty while a built-in table plays)
        kPosition,  // where the sequencers are
    };
    Kind kind;
    std::string outcome;
    std::string reason;  // kStatus: the reader's words for a refusal, where the plug-in has them
    std::string path;
    PlayPosition position{};
};

// A notify port event of `size` bytes (an atom), every inner size held to it; nullopt for
// another message or a malformed one.
std::optional<PluginNotice> readNotice(const NoticeUris& uris, uint32_t size, const void* buffer);

}  // namespace seqsynth::lv2
