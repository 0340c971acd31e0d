// The plug-in factory: one plug-in, org.seqsynth.synth.
#pragma once

#include <clap/plugin-factory.h>

namespace seqsynth::clap {

// Whether the module can serve: false when the parameter ids are not unique.
bool moduleReady();
const clap_plugin_factory_t* pluginFactory();

}  // namespace seqsynth::clap
