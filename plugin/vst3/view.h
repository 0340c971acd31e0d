// The editor as VST 3 shows it: an IPlugView embedded in the host's X11 window, served by the
// host's run loop.
#pragma once

#include "plugin/vst3/binding.h"

namespace seqsynth::vst3 {

class Vst3Synth;
class View;

// Main thread. A new view holding one reference for the host (it keeps the synth alive until
// it goes); null when the module is built without the editor.
View* makeView(Vst3Synth& synth);
v3_plugin_view** viewInterface(View* view);

}  // namespace seqsynth::vst3
