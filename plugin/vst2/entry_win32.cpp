// The exported entry points of seqsynth.dll and the library's load notification.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "plugin/vst2/module.h"
#include "plugin/vst2/seq_synth_edit.h"

namespace {

HINSTANCE gInstance = nullptr;
char gModulePath[MAX_PATH * 4];

}  // namespace

// Windows tells the library of every attach and detach; the instance handle is the same for all,
// and the editor needs it for its window class and the bitmap resources.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reason;
    (void)reserved;
    gInstance = instance;
    return TRUE;
}

const char* seqSynthModulePath() {
    if (gModulePath[0] == '\0' && gInstance != nullptr) {
        const DWORD n = GetModuleFileNameA(gInstance, gModulePath, sizeof gModulePath);
        if (n == 0 || n >= sizeof gModulePath) gModulePath[0] = '\0';
    }
    return gModulePath;
}

void* seqSynthModuleBase() {
    return gInstance;
}

// Named in exports.def, which also exports it a second time as main: C++ allows no function of
// that name with this signature.
extern "C" vst2::AEffect* VSTPluginMain(vst2::HostCallback audioMaster) {
    return createSeqSynthEffect(audioMaster);
}
