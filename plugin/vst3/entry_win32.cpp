// The module's exports on Windows: GetPluginFactory, InitDll and ExitDll (named in exports.def).
#include "plugin/vst3/factory.h"

extern "C" bool InitDll() {
    return seqsynth::vst3::moduleReady();
}

extern "C" bool ExitDll() {
    return true;
}

extern "C" v3_plugin_factory** GetPluginFactory() {
    return seqsynth::vst3::moduleReady() ? seqsynth::vst3::pluginFactory() : nullptr;
}
