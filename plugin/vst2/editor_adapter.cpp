// The editor adapter: host window requests forwarded to the editor, the editor's edits turned
// into SeqSynth's calls and the host's notices.
#include "plugin/vst2/editor_adapter.h"

#include <cstring>
#include <new>

#include "editor/gui/platform.h"
#include "plugin/vst2/module.h"
#include "plugin/vst2/seq_synth.h"

Vst2EditorAdapter::Vst2EditorAdapter(SeqSynth* synth)
    : AEffEditor(synth), synth_(synth), fileSelector_(synth) {
#ifdef _WIN32
    // The pictures and the window class live in this DLL, not in the host's program.
    gui::setModuleHandle(seqSynthModuleBase());
#endif
    editor_ = std::make_unique<SeqSynthEditor>(*this);
    if (synth) synth->setEditor(this);
}

Vst2EditorAdapter::~Vst2EditorAdapter() = default;

bool Vst2EditorAdapter::getRect(vst2::ERect** rect) {
    if (!rect) return false;
    // The scale may have changed since the last call (another zoom, another desktop factor).
    rect_.right = static_cast<int16_t>(editor_->width());
    rect_.bottom = static_cast<int16_t>(editor_->height());
    *rect = &rect_;
    return true;
}

bool Vst2EditorAdapter::open(void* parentWindow) {
    // Running out of memory must not unwind into the host, so it becomes a plain refusal.
    try {
        return editor_->open(parentWindow);
    } catch (const std::bad_alloc&) {
        editor_->close();  // whatever was built so far
        return false;
    }
}

void Vst2EditorAdapter::close() {
    editor_->close();
}

void Vst2EditorAdapter::idle() {
    editor_->idle();
}

void Vst2EditorAdapter::postUpdate() {
    editor_->postUpdate();
}

void Vst2EditorAdapter::parameterWritten(int32_t index) {
    editor_->parameterChanged(index);
}

float Vst2EditorAdapter::parameter(int32_t index) {
    return synth_->getParameter(index);
}

void Vst2EditorAdapter::beginEdit(int32_t index) {
    synth_->beginEdit(index);
}

void Vst2EditorAdapter::performEdit(int32_t index, float value) {
    synth_->setParameterAutomated(index, value);
}

void Vst2EditorAdapter::endEdit(int32_t index) {
    synth_->endEdit(index);
}

seqsynth::EditorHost::FileChoice Vst2EditorAdapter::chooseWaveFile(std::string& path,
                                                                   size_t pathLimit) {
    // Cleared first, so path stays empty on every result but kChosen.
    path.clear();
    if (!fileSelector_.offered()) return FileChoice::kNotOffered;
    // Counts the terminating zero: run accepts at most 254 characters.
    constexpr int32_t kReturnPathBytes = 255;
    char returnPath[kReturnPathBytes] = {};
    char initialPath[1] = {};
    vst2::VstFileType type{};
    std::strcpy(type.name, "PCM Files");
    std::strcpy(type.macType, "aiff");
    std::strcpy(type.dosType, "wav");
    std::strcpy(type.unixType, "wav");
    std::strcpy(type.mimeType1, "audio/x-wav");
    std::strcpy(type.mimeType2, "wav");
    vst2::VstFileSelect request{};  // every field not named here stays zero
    request.command = vst2::kVstFileLoad;
    request.type = vst2::kVstFileType;
    request.nbFileTypes = 1;
    request.fileTypes = &type;
    std::strcpy(request.title, "Choose a sound file...");
    request.initialPath = initialPath;
    request.returnPath = returnPath;
    request.sizeReturnPath = kReturnPathBytes;
    if (!fileSelector_.run(&request)) return FileChoice::kCancelled;
    // run leaves a zero-terminated path in our buffer.
    const size_t length = strnlen(returnPath, kReturnPathBytes);
    // pathLimit also includes the zero: with a limit of 100, 99 characters pass and 100 count as
    // cancelled.
    if (length >= pathLimit) return FileChoice::kCancelled;
    path.assign(returnPath, length);
    return FileChoice::kChosen;
}

std::optional<seqsynth::WaveLoad> Vst2EditorAdapter::loadWaveFile(const std::string& path) {
    synth_->loadWaveFile(path.c_str());
    synth_->reDeriveAndReset();
    const seqsynth::WavOutcome outcome = synth_->lastWaveOutcome();
    if (outcome == seqsynth::WavOutcome::kLoaded) return outcome;
    // The plug-in keeps only the outcome: the reader, asked again, tells why. It stops where
    // the file went wrong, so a file that failed is cheap to read again.
    return seqsynth::WaveLoad{outcome, seqsynth::readWaveFile(path.c_str()).reason};
}

std::string Vst2EditorAdapter::playingWaveFile() {
    return synth_->wavePath();
}

std::optional<seqsynth::PlayPosition> Vst2EditorAdapter::playPosition() {
    return synth_->playPosition();
}

bool Vst2EditorAdapter::requestEditorSize(int32_t width, int32_t height) {
    return synth_->sizeWindow(width, height);
}
