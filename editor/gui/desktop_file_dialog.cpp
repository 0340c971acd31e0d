// The system's file dialog for hosts that offer none. Not built yet: until it is, choosing
// a file there ends as if the user gave up.
#include "editor/gui/platform.h"

#include "plugin/vst2_abi.h"

namespace gui {

bool runDesktopFileDialog(vst2::VstFileSelect& request) {
    if (request.returnPath && request.sizeReturnPath > 0) request.returnPath[0] = 0;
    return false;
}

}  // namespace gui
