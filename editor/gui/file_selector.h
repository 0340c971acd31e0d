// The file dialog for the plug-in: the host's when it offers one, else the system's.
#pragma once

#include "plugin/audio_effect.h"

class CFileSelector {
public:
    explicit CFileSelector(AudioEffectX* effect) : effect_(effect) {}
    virtual ~CFileSelector() = default;
    CFileSelector(const CFileSelector&) = delete;
    CFileSelector& operator=(const CFileSelector&) = delete;

    // UI thread, modal. Empties request->returnPath, then leaves there the chosen file's
    // path, zero-terminated within sizeReturnPath bytes, or an empty text when the user gave
    // up. True when a path was chosen.
    bool run(vst2::VstFileSelect* request);

protected:
    // The system's dialog, for hosts without their own (every Linux host measured so far).
    virtual bool runSystemDialog(vst2::VstFileSelect& request);

private:
    bool runHostDialog(vst2::VstFileSelect& request);

    AudioEffectX* effect_;
};
