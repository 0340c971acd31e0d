// A top-level X11 window that hosts a plug-in's editor until it is closed or time runs out.
#pragma once

#include <atomic>
#include <string>

#include "host/vst_loader.h"

namespace vsthost {

struct EditorRun {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;  // final size of the window
    int idleCalls = 0;
    // What ended the run: the window's close button, the time given, the window destroyed by
    // another program, or a stop request (a signal).
    enum class End { Closed, TimeUp, Destroyed, Stopped };
    End end = End::TimeUp;
};

// Why the editor cannot be shown (no editor, no display), or "" if it can: asked before any file
// is written.
std::string editorUnavailable(VstPlugin& plugin);

// seconds <= 0: until the window is closed. The run ends soon after *stop turns true.
EditorRun runEditor(VstPlugin& plugin, double seconds, const std::atomic<bool>* stop = nullptr);

}  // namespace vsthost
