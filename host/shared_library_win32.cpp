// Dynamic libraries through LoadLibrary, as a Windows host loads a plug-in DLL.
#include "host/shared_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>


namespace vsthost {
namespace {

// Opens a DLL from a UTF-8 path, looks up its exports and frees it, with the module handle passed
// around as a plain void pointer. A failed open turns the thread's last error into text while it
// is still current.
std::wstring widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string lastErrorText() {
    // Read before any other call, since later API calls may replace the thread's last error.
    const DWORD code = GetLastError();
    char* message = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = n != 0 && message != nullptr ? std::string(message, n) : std::string();
    // The system allocated this buffer, so it must go back through LocalFree.
    if (message != nullptr) LocalFree(message);
    // System messages end in a line break, which would split the one-line error.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace

void* openLibrary(const std::string& path, std::string& error) {
    // The DLL's own folder is searched for what it depends on, as hosts do.
    HMODULE library = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) error = path + ": " + lastErrorText();
    return reinterpret_cast<void*>(library);
}

void* librarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace vsthost
