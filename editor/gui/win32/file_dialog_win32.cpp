// The system's file dialog on Windows: GetOpenFileName, filtered by the request's file types
// ("PCM Files", *.wav for the wave menu). The Windows counterpart of desktop_file_dialog.cpp.
#include "editor/gui/win32/gdi.h"  // windows.h first: commdlg.h builds on it

#include <commdlg.h>

#include <cstring>
#include <string>

#include "editor/gui/platform.h"
#include "plugin/vst2/vst2_abi.h"

namespace gui {
namespace {

constexpr UINT kWaitingMilliseconds = 50;
const std::function<void()>* gWaiting = nullptr;  // UI thread only, while the dialog is up

void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (gWaiting && *gWaiting) (*gWaiting)();
}

// "Name\0*.ext;*.ext2\0...\0\0" from the request; every file when it names none.
std::string filterOf(const vst2::VstFileSelect& request) {
    std::string filter;
    for (int32_t i = 0; request.fileTypes && i < request.nbFileTypes; ++i) {
        const vst2::VstFileType& type = request.fileTypes[i];
        const std::string extension(type.dosType, strnlen(type.dosType, sizeof type.dosType));
        if (extension.empty()) continue;
        const std::string name(type.name, strnlen(type.name, sizeof type.name));
        filter += (name.empty() ? extension : name) + '\0' + "*." + extension + '\0';
    }
    if (filter.empty()) filter = std::string("All Files") + '\0' + "*.*" + '\0';
    return filter + '\0';
}

}  // namespace

DialogResult runDesktopFileDialog(vst2::VstFileSelect& request, const std::function<void()>& waiting) {
    if (request.returnPath && request.sizeReturnPath > 0) request.returnPath[0] = 0;
    if (!request.returnPath || request.sizeReturnPath <= 1) return DialogResult::kCancelled;

    // Paths in the ANSI code page: what the wave loader's fopen takes.
    char path[32768] = {};
    const std::string filter = filterOf(request);
    const std::string title(request.title, strnlen(request.title, sizeof request.title));
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.lpstrInitialDir = request.initialPath;
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;

    // The dialog's own message loop runs the timer, so the editor keeps its window drawn.
    gWaiting = &waiting;
    const UINT_PTR timer = SetTimer(nullptr, 0, kWaitingMilliseconds, onTimer);
    const BOOL chosen = GetOpenFileNameA(&dialog);
    if (timer) KillTimer(nullptr, timer);
    gWaiting = nullptr;

    if (!chosen) return CommDlgExtendedError() == 0 ? DialogResult::kCancelled : DialogResult::kNoProgram;
    const size_t length = std::strlen(path);
    if (length == 0 || length >= static_cast<size_t>(request.sizeReturnPath)) return DialogResult::kCancelled;
    std::memcpy(request.returnPath, path, length + 1);
    return DialogResult::kChosen;
}

}  // namespace gui
