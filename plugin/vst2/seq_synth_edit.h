// The plug-in object the entry point creates: the synthesizer with its editor.
#pragma once

#include "plugin/vst2/seq_synth.h"

class SeqSynthEditor;
class Vst2EditorAdapter;

class SeqSynthEdit : public SeqSynth {
public:
    explicit SeqSynthEdit(vst2::HostCallback audioMaster);
    ~SeqSynthEdit() override;

    // Every write, from the host, a program change or the editor, reaches the editor's display.
    void setParameter(int32_t index, float value) override;

    // The editor, or null in a build without one.
    SeqSynthEditor* editor() const;

private:
    Vst2EditorAdapter* editorAdapter_ = nullptr;  // owned by the effect base as its editor
};

// What the exported entry points do: check the host's version, create the plug-in object, and
// hand out its record, or null.
vst2::AEffect* createSeqSynthEffect(vst2::HostCallback audioMaster);

// Set when an editor could not be created; never cleared, so later instances are refused too.
bool seqSynthOutOfMemory();
