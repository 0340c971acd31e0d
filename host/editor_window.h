// A top-level X11 window that hosts a plug-in's editor until it is closed or time runs out.
#pragma once

#include <string>

#include "host/vst_loader.h"

namespace vsthost {

struct EditorRun {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;  // final size of the window
    int idleCalls = 0;
    bool closedByUser = false;
};

// seconds <= 0: until the window is closed.
EditorRun runEditor(VstPlugin& plugin, double seconds);

}  // namespace vsthost
