// The host's editor window on Windows: an undecorated top-level window sized from
// effEditGetRect, the plug-in's editor opened in it with its HWND, a message loop and
// effEditIdle at 50 Hz, until the window is closed or the time is up.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <string>

#include "host/editor_window.h"

namespace vsthost {
namespace {

constexpr UINT kIdleIntervalMs = 20;
constexpr wchar_t kClassName[] = L"SeqSynthRenderHost";

struct WindowState {
    bool closed = false;
};

LRESULT CALLBACK hostProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        if (auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
            state->closed = true;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Named after the plug-in: the name it reports, else its file's name ("seqsynth").
std::wstring windowTitle(VstPlugin& plugin) {
    std::string name = plugin.effectName();
    if (name.empty()) name = plugin.productString();
    if (name.empty()) {
        const std::string& path = plugin.path();
        const size_t slash = path.find_last_of("/\\");
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0) name.resize(dot);
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    if (length <= 1) return L"seqsynth";
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

}  // namespace

std::string editorUnavailable(VstPlugin& plugin) {
    return plugin.hasFlag(vst2::effFlagsHasEditor) ? std::string() : std::string("the plug-in has no editor");
}

EditorRun runEditor(VstPlugin& plugin, double seconds, const std::atomic<bool>* stop) {
    EditorRun run;
    if (!plugin.hasFlag(vst2::effFlagsHasEditor)) {
        run.error = "the plug-in has no editor";
        return run;
    }
    vst2::ERect* rect = nullptr;
    plugin.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    if (rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) {
        run.error = "the plug-in gave no editor size";
        return run;
    }
    run.width = rect->right - rect->left;
    run.height = rect->bottom - rect->top;

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = hostProcedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    // No frame: the client area is the whole window, at the top left of the screen, so that
    // tests can find the editor's pixels.
    HWND window = CreateWindowExW(0, kClassName, windowTitle(plugin).c_str(), WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                  run.width, run.height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        run.error = "cannot create a window";
        return run;
    }
    WindowState state;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    if (plugin.dispatch(vst2::effEditOpen, 0, 0, window) == 0) {
        DestroyWindow(window);
        run.error = "the plug-in refused to open its editor";
        return run;
    }
    const UINT_PTR timer = SetTimer(window, 1, kIdleIntervalMs, nullptr);
    const auto started = std::chrono::steady_clock::now();
    MSG message;
    while (!state.closed) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            run.end = EditorRun::End::Stopped;
            break;
        }
        if (seconds > 0 && std::chrono::steady_clock::now() - started >= std::chrono::duration<double>(seconds))
            break;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        if (message.message == WM_TIMER && message.hwnd == window) {
            plugin.dispatch(vst2::effEditIdle);
            ++run.idleCalls;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (state.closed) run.end = EditorRun::End::Closed;
    KillTimer(window, timer);
    plugin.dispatch(vst2::effEditClose);
    DestroyWindow(window);
    UnregisterClassW(kClassName, instance);
    run.ok = true;
    return run;
}

}  // namespace vsthost
