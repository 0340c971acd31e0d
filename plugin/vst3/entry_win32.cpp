// The module's exports on Windows: GetPluginFactory, InitDll and ExitDll (named in exports.def),
// and the load notification that gives the editor its module handle.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "plugin/vst3/factory.h"

namespace gui {
void setModuleHandle(void* module);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // The editor's window class and bitmap resources belong to this module.
    if (reason == DLL_PROCESS_ATTACH) gui::setModuleHandle(instance);
    return TRUE;
}

extern "C" bool InitDll() {
    return seqsynth::vst3::moduleReady();
}

extern "C" bool ExitDll() {
    return true;
}

extern "C" v3_plugin_factory** GetPluginFactory() {
    return seqsynth::vst3::moduleReady() ? seqsynth::vst3::pluginFactory() : nullptr;
}
