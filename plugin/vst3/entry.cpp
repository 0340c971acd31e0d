// The module's exports on Linux: GetPluginFactory, and ModuleEntry/ModuleExit around it.
#include "plugin/vst3/factory.h"

extern "C" {

__attribute__((visibility("default"))) bool ModuleEntry(void*) {
    return seqsynth::vst3::moduleReady();
}

__attribute__((visibility("default"))) bool ModuleExit() {
    return true;
}

__attribute__((visibility("default"))) v3_plugin_factory** GetPluginFactory() {
    return seqsynth::vst3::moduleReady() ? seqsynth::vst3::pluginFactory() : nullptr;
}
}
