// What the editor needs of the plug-in it edits, and nothing more: a format wrapper implements
// it (VST 2 in the same process; an LV2 UI may reach the plug-in only through ports and
// messages, so every call here must be expressible that way).
//
// Threads: every call comes from the editor's UI thread. The wrapper tells the editor about
// changes made elsewhere through SeqSynthEditor::parameterChanged (any thread) and
// SeqSynthEditor::waveLoaded (UI thread).
#pragma once

#include <cstdint>
#include <string>

#include "engine/wav_import.h"

namespace seqsynth {

class EditorHost {
public:
    virtual ~EditorHost() = default;

    // The stored value of 0..61 as the plug-in holds it now.
    virtual float parameter(int32_t index) = 0;
    // A user's edit of index (0..61, or kResetCommand): perform sends the stored value; drags and
    // presses are bracketed by begin and end.
    virtual void beginEdit(int32_t index) = 0;
    virtual void performEdit(int32_t index, float value) = 0;
    virtual void endEdit(int32_t index) = 0;

    // Asks the host for a wave file: true when the host runs its own chooser (the editor then
    // waits for waveLoaded); false to let the editor run the desktop dialog.
    virtual bool chooseWaveFile() { return false; }
    // Loads path into oscillator B, then re-derives and resets. In-process wrappers answer at
    // once; a wrapper that must ask the plug-in elsewhere returns kNoData... and reports the
    // outcome through SeqSynthEditor::waveLoaded later. Returns whether the answer is final.
    virtual bool loadWaveFile(const std::string& path, WavOutcome& outcome) = 0;
};

}  // namespace seqsynth
