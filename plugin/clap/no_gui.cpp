// Built without the editor: no gui extension.
#include "plugin/clap/gui.h"

namespace seqsynth::clap {

const void* guiExtension(const char*) {
    return nullptr;
}

}  // namespace seqsynth::clap
