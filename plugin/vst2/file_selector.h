// The host's file dialog through the VST 2 requests (audioMasterOpenFileSelector and its
// close), with the habits of the hosts that offer one.
#pragma once

#include "plugin/vst2/audio_effect.h"

class CFileSelector {
public:
    explicit CFileSelector(AudioEffectX* effect) : effect_(effect) {}
    CFileSelector(const CFileSelector&) = delete;
    CFileSelector& operator=(const CFileSelector&) = delete;

    // UI thread: whether the host says it has a dialog of its own (no Linux host measured so
    // far has).
    bool offered() const;
    // UI thread, modal: the host's dialog. Empties request->returnPath, then leaves there the
    // chosen file's path, zero-terminated within sizeReturnPath bytes, or an empty text when the
    // user gave up. A path that does not fit (no zero within sizeReturnPath bytes) counts as
    // given up. True when a path was chosen.
    bool run(vst2::VstFileSelect* request);

private:
    AudioEffectX* effect_;
};
