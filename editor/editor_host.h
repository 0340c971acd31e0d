// What the editor needs of the plug-in it edits, and nothing more: a format wrapper implements
// it (VST 2 in the same process; an LV2 UI may reach the plug-in only through ports and
// messages, so every call here must be expressible that way).
//
// Threads: every call comes from the editor's UI thread. The wrapper tells the editor about
// changes made elsewhere through SeqSynthEditor::parameterChanged (any thread) and
// SeqSynthEditor::waveLoaded (UI thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "engine/play_position.h"
#include "engine/wav_import.h"

namespace seqsynth {

// What became of a wave load the editor asked for.
struct WaveLoad {
    // From an outcome alone, for wrappers that know no more.
    WaveLoad(WavOutcome outcome = WavOutcome::kLoaded, std::string reason = {})
        : outcome(outcome), reason(std::move(reason)) {}
    WavOutcome outcome;
    std::string reason;  // why the file gave no table, in words for the user; may be empty
};

class EditorHost {
public:
    virtual ~EditorHost() = default;

    // The stored value of 0..61 (and of the play settings, when offered) as the plug-in holds it
    // now.
    virtual float parameter(int32_t index) = 0;
    // A user's edit of index (0..61, the play settings when offered, or kResetCommand): perform
    // sends the stored value; drags and presses are bracketed by begin and end.
    virtual void beginEdit(int32_t index) = 0;
    virtual void performEdit(int32_t index, float value) = 0;
    virtual void endEdit(int32_t index) = 0;

    // Whether the host's parameter list holds the play settings 63 "Clock", 64 "Keys" and
    // 65 "Root" (LV2, CLAP, VST 3; VST 2 has no room for them). Asked when the window opens: the
    // editor then shows a control for each, and the calls above take their indices too;
    // SeqSynthEditor::parameterChanged tells the editor of the host's changes to them.
    virtual bool offersPlaySettings() { return false; }

    enum class FileChoice : uint8_t {
        kChosen,      // path holds the file the user chose
        kCancelled,   // the host's dialog ran; the user chose nothing usable
        kNotOffered,  // the host has no dialog: the editor runs the desktop's
    };
    // Modal: the host's own file dialog for a wave file. A path must be shorter than
    // pathLimit bytes.
    virtual FileChoice chooseWaveFile(std::string& path, size_t pathLimit) {
        (void)path;
        (void)pathLimit;
        return FileChoice::kNotOffered;
    }
    // The editor wants its window to be width × height device pixels (the user picked another
    // zoom): the wrapper asks its host (CLAP request_resize, LV2 ui:resize, VST 2
    // audioMasterSizeWindow, VST 3 resizeView). True when the host agreed; on false the editor
    // stays at its size.
    virtual bool requestEditorSize(int32_t width, int32_t height) {
        (void)width;
        (void)height;
        return false;
    }
    // Loads path into oscillator B, then re-derives and resets. In-process wrappers answer with
    // the outcome (and the reader's reason, if they have it) at once; a wrapper that must ask
    // the plug-in elsewhere returns nullopt and reports later through SeqSynthEditor::waveLoaded.
    virtual std::optional<WaveLoad> loadWaveFile(const std::string& path) = 0;

    // The wave file oscillator B plays, as the plug-in names it; empty when a built-in shape
    // plays or the wrapper cannot tell. Asked whenever the wave menu shows a value that plays
    // a file: the menu then marks this file's entry, listing it if need be. A wrapper that
    // learns of another file (a state, the host's own dialog) tells the editor through
    // SeqSynthEditor::parameterChanged(kParamSeqBType).
    virtual std::string playingWaveFile() { return {}; }

    // Where the sequencers are, read at every idle to light each one's current step; nullopt
    // where the wrapper cannot tell. In-process wrappers answer Synth::playPosition(). The steps
    // are lit while `samples` moves: a wrapper that hears of the position from elsewhere must
    // pass on a new one at least every SeqSynthEditor::kStillTime while audio runs.
    virtual std::optional<PlayPosition> playPosition() { return std::nullopt; }
};

}  // namespace seqsynth
