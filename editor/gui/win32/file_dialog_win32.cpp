// The system's file dialog on Windows: GetOpenFileName, filtered by the request's file types
// ("PCM Files", *.wav for the wave menu). The Windows counterpart of desktop_file_dialog.cpp.
#include "editor/gui/win32/gdi.h"  // windows.h first: commdlg.h builds on it

#include <commdlg.h>

#include <cstring>
#include <string>

#include "editor/gui/platform.h"

namespace gui {
namespace {

constexpr UINT kWaitingMilliseconds = 50;
const std::function<void()>* gWaiting = nullptr;  // UI thread only, while the dialog is up

void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (gWaiting && *gWaiting) (*gWaiting)();
}

// "Name\0*.ext;*.ext2\0...\0\0" from the request; every file when it names none.
std::string filterOf(const FileRequest& request) {
    std::string filter;
    for (const FileType& type : request.types) {
        const std::string& extension = type.extension;
        if (extension.empty()) continue;
        const std::string& name = type.name;
        filter += (name.empty() ? extension : name) + '\0' + "*." + extension + '\0';
    }
    if (filter.empty()) filter = std::string("All Files") + '\0' + "*.*" + '\0';
    return filter + '\0';
}

}  // namespace

DialogResult runDesktopFileDialog(const FileRequest& request, std::string& chosenPath,
                                  const std::function<void()>& waiting) {
    chosenPath.clear();
    if (request.pathLimit <= 1) return DialogResult::kCancelled;

    // Paths in the ANSI code page: what the wave loader's fopen takes.
    char path[32768] = {};
    const std::string filter = filterOf(request);
    const std::string& title = request.title;
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = GetActiveWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof path;
    dialog.lpstrInitialDir =
        request.initialDirectory.empty() ? nullptr : request.initialDirectory.c_str();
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
    if (length == 0 || length >= request.pathLimit) return DialogResult::kCancelled;
    chosenPath.assign(path, length);
    return DialogResult::kChosen;
}

}  // namespace gui
