// An EditorHost for wrappers whose editor reads the plug-in's values in the same process and
// looks at them from its timer (CLAP, VST 3): what the editor reads is the value last seen there
// or last edited, each change it did not make is told to it once, and every edit reaches the
// wrapper inside a gesture.
//
// Threads: the editor's UI thread, all of it.
#pragma once

#include <cstdint>

#include "editor/editor_host.h"
#include "editor/seq_synth_editor.h"
#include "engine/parameters.h"

class FollowingHost : public seqsynth::EditorHost {
public:
    float parameter(int32_t index) final { return holds(index) ? shown_[index] : 0.0f; }
    // The parameter lists of the formats that read values in process hold the play settings.
    bool offersPlaySettings() override { return true; }
    void beginEdit(int32_t index) final;
    // A press of a switch or a menu choice comes without begin and end; hosts that record
    // automation want every change inside a gesture, so such an edit gets one of its own.
    void performEdit(int32_t index, float value) final;
    void endEdit(int32_t index) final;

protected:
    // The values 0..61 and the play settings (62 holds nothing).
    static constexpr int32_t kCount = SeqSynthEditor::kParameterCount;
    static constexpr bool holds(int32_t index) {
        return (index >= 0 && index < seqsynth::kNumSlots) || seqsynth::isPlaySetting(index);
    }

    // The wrapper's side of an edit: to the host and the plug-in.
    virtual void sendBegin(int32_t index) = 0;
    virtual void sendValue(int32_t index, float value) = 0;
    virtual void sendEnd(int32_t index) = 0;
    // The stored value as the plug-in holds it now.
    virtual float storedValue(int32_t index) = 0;
    // What the editor shows for a stored value it did not set.
    virtual float shownValue(int32_t index, float stored) {
        (void)index;
        return stored;
    }

    // Every value as the plug-in holds it: before the window opens.
    void lookAtAll();
    // Values the host, a state or the audio thread changed since the last look, each told to
    // `editor`; an edit comes back this way too once applied, with the value shown already.
    void follow(SeqSynthEditor& editor);
    // Shows `index` anew as shownValue gives it (a wave file listed since, say).
    void showAgain(int32_t index, SeqSynthEditor& editor);

private:
    static constexpr int32_t kNoGesture = -1;

    int32_t gesture_ = kNoGesture;  // the parameter a drag or press holds
    float seen_[kCount] = {};       // the stored values at the last look
    float shown_[kCount] = {};      // what the editor reads: the last seen or the last edited
};
