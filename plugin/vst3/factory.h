// The plug-in factory: one audio-module class.
#pragma once

#include "plugin/vst3/binding.h"

namespace seqsynth::vst3 {

// Whether the module can serve: false when the parameter ids are not unique.
bool moduleReady();
// The factory as GetPluginFactory hands it out (a static object: references change nothing).
v3_plugin_factory** pluginFactory();

}  // namespace seqsynth::vst3
