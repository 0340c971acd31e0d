// SeqSynthEdit: the final unique ID and the editor.
#include "plugin/vst2/seq_synth_edit.h"

#include <atomic>
#include <new>

#ifdef SEQSYNTH_HAS_EDITOR
#include "plugin/vst2/editor_adapter.h"
#endif

namespace {

constexpr int32_t kUniqueId = vst2::fourCC('A', 'D', 'l', 'E');
std::atomic<bool> gOutOfMemory{false};

}  // namespace

bool seqSynthOutOfMemory() {
    return gOutOfMemory.load();
}

vst2::AEffect* createSeqSynthEffect(vst2::HostCallback audioMaster) {
    if (!audioMaster) return nullptr;
    // A host that answers 0 is too old for us.
    if (audioMaster(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    SeqSynthEdit* effect = nullptr;
    try {
        effect = new SeqSynthEdit(audioMaster);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (seqSynthOutOfMemory()) {
        delete effect;
        return nullptr;
    }
    return effect->getAeffect();
}

SeqSynthEdit::SeqSynthEdit(vst2::HostCallback audioMaster) : SeqSynth(audioMaster) {
    setUniqueID(kUniqueId);
#ifdef SEQSYNTH_HAS_EDITOR
    // The adapter attaches itself to this object (and sets the editor flag) as it is built.
    try {
        editorAdapter_ = new Vst2EditorAdapter(this);
    } catch (const std::bad_alloc&) {
        editorAdapter_ = nullptr;
    }
    if (!editorAdapter_) gOutOfMemory.store(true);
#endif
}

SeqSynthEdit::~SeqSynthEdit() {
#ifdef SEQSYNTH_HAS_EDITOR
    // A host may destroy the plug-in with the window open: it goes while the plug-in the
    // editor reads from still exists.
    if (editorAdapter_) editorAdapter_->close();
#endif
}

SeqSynthEditor* SeqSynthEdit::editor() const {
#ifdef SEQSYNTH_HAS_EDITOR
    return editorAdapter_ ? &editorAdapter_->editor() : nullptr;
#else
    return nullptr;
#endif
}

void SeqSynthEdit::setParameter(int32_t index, float value) {
    SeqSynth::setParameter(index, value);
#ifdef SEQSYNTH_HAS_EDITOR
    if (editorAdapter_) editorAdapter_->parameterWritten(index);
#endif
}
