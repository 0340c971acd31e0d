// Built without the editor: createView answers with no view.
#include "plugin/vst3/view.h"

namespace seqsynth::vst3 {

View* makeView(Vst3Synth&) {
    return nullptr;
}

v3_plugin_view** viewInterface(View*) {
    return nullptr;
}

}  // namespace seqsynth::vst3
