// Runs the host's file dialog with its quirks, or hands over to the system's dialog.
#include "editor/gui/file_selector.h"

#include <cstring>

#include "editor/gui/platform.h"

bool CFileSelector::run(vst2::VstFileSelect* request) {
    dialogMissing_ = false;
    if (!request) return false;
    if (request->returnPath && request->sizeReturnPath > 0) request->returnPath[0] = 0;
    if (effect_ && effect_->canHostDo("openFileSelector")) return runHostDialog(*request);
    return runSystemDialog(*request);
}

bool CFileSelector::runHostDialog(vst2::VstFileSelect& request) {
    char* const buffer = request.returnPath;
    const int32_t size = request.sizeReturnPath;
    const bool answered = effect_->openFileSelector(&request);
    // Hosts may copy without a terminating zero or swap in a buffer of their own, so the
    // path is read through the record. A path without its zero inside our buffer's size is
    // cut short somewhere: loading a file of another name would be worse than loading none.
    bool chosen = false;
    if (answered && buffer && size > 0) {
        const char* path = request.returnPath;
        const size_t room = static_cast<size_t>(size);
        const size_t length = path ? strnlen(path, room) : room;
        if (length < room) {
            if (path != buffer) std::memcpy(buffer, path, length + 1);
            chosen = length > 0;
        }
    }
    // Always, so the host can free what it allocated; it sees the record as it left it.
    effect_->closeFileSelector(&request);
    request.returnPath = buffer;
    request.sizeReturnPath = size;
    if (!chosen && buffer && size > 0) buffer[0] = 0;
    return chosen;
}

bool CFileSelector::runSystemDialog(vst2::VstFileSelect& request) {
    const gui::DialogResult result = gui::runDesktopFileDialog(request, waiting_);
    dialogMissing_ = result == gui::DialogResult::kNoProgram;
    return result == gui::DialogResult::kChosen;
}
