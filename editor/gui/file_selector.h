// The file dialog for the plug-in: the host's when it offers one, else the system's.
#pragma once

#include <functional>

#include "plugin/vst2/audio_effect.h"

class CFileSelector {
public:
    explicit CFileSelector(AudioEffectX* effect) : effect_(effect) {}
    virtual ~CFileSelector() = default;
    CFileSelector(const CFileSelector&) = delete;
    CFileSelector& operator=(const CFileSelector&) = delete;

    // UI thread, modal. Empties request->returnPath, then leaves there the chosen file's
    // path, zero-terminated within sizeReturnPath bytes, or an empty text when the user gave
    // up. A path that does not fit (no zero within sizeReturnPath bytes) counts as given up.
    // True when a path was chosen.
    bool run(vst2::VstFileSelect* request);

    // Called every few tens of milliseconds while the system's dialog is up, so the editor
    // can keep its window drawn. The host's dialog needs none: the host draws its windows.
    void setWaiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }
    // The last run found no dialog program on this system: the user saw nothing at all.
    bool dialogMissing() const { return dialogMissing_; }

protected:
    // The system's dialog, for hosts without their own (every Linux host measured so far).
    virtual bool runSystemDialog(vst2::VstFileSelect& request);
    void setDialogMissing(bool missing) { dialogMissing_ = missing; }
    const std::function<void()>& waiting() const { return waiting_; }

private:
    bool runHostDialog(vst2::VstFileSelect& request);

    AudioEffectX* effect_;
    std::function<void()> waiting_;
    bool dialogMissing_ = false;
};
