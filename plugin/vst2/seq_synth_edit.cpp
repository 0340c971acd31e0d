// SeqSynthEdit: the final unique ID and the editor.
#include "plugin/vst2/seq_synth_edit.h"

#include <atomic>
#include <new>

#ifdef SEQSYNTH_HAS_EDITOR
#include "editor/seq_synth_editor.h"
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
    // The editor attaches itself to this object (and sets the editor flag) as it is built.
    try {
        editor_view_ = new SeqSynthEditor(this);
    } catch (const std::bad_alloc&) {
        editor_view_ = nullptr;
    }
    if (!editor_view_) gOutOfMemory.store(true);
#endif
}

SeqSynthEdit::~SeqSynthEdit() = default;

void SeqSynthEdit::setParameter(int32_t index, float value) {
    SeqSynth::setParameter(index, value);
#ifdef SEQSYNTH_HAS_EDITOR
    if (editor_view_) editor_view_->setParameter(index, value);
#endif
}
