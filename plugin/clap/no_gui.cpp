// Built without the editor: no gui extension, so no Gui is ever made.
#include "plugin/clap/gui.h"

namespace seqsynth::clap {

void GuiDeleter::operator()(Gui*) const {}

bool guiTimer(Gui*, clap_id) {
    return false;
}

const void* guiExtension(const char*) {
    return nullptr;
}

}  // namespace seqsynth::clap
