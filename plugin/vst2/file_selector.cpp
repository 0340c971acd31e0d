// Runs the host's file dialog with its quirks.
#include "plugin/vst2/file_selector.h"

#include <cstring>

bool CFileSelector::offered() const {
    return effect_ && effect_->canHostDo("openFileSelector");
}

bool CFileSelector::run(vst2::VstFileSelect* request) {
    if (!request) return false;
    char* const buffer = request->returnPath;
    const int32_t size = request->sizeReturnPath;
    if (buffer && size > 0) buffer[0] = 0;
    if (!effect_) return false;
    const bool answered = effect_->openFileSelector(request);
    // Hosts may copy without a terminating zero or swap in a buffer of their own, so the
    // path is read through the record. A path without its zero inside our buffer's size is
    // cut short somewhere: loading a file of another name would be worse than loading none.
    bool chosen = false;
    if (answered && buffer && size > 0) {
        const char* path = request->returnPath;
        const size_t room = static_cast<size_t>(size);
        const size_t length = path ? strnlen(path, room) : room;
        if (length < room) {
            if (path != buffer) std::memmove(buffer, path, length + 1);
            chosen = length > 0;
        }
    }
    // Always, so the host can free what it allocated; it sees the record as it left it.
    effect_->closeFileSelector(request);
    request->returnPath = buffer;
    request->sizeReturnPath = size;
    if (!chosen && buffer && size > 0) buffer[0] = 0;
    return chosen;
}
