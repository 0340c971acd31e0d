// The exported entry point and the library's load hook.
#include <dlfcn.h>

#include <cstring>
#include "plugin/vst2/module.h"
#include "plugin/vst2/seq_synth_edit.h"

namespace {

char gModulePath[4096];
void* gModuleBase = nullptr;

// Runs when the host loads the library: the counterpart of a Windows load notification.
__attribute__((constructor)) void onLibraryLoad() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&onLibraryLoad), &info) && info.dli_fname) {
        std::strncpy(gModulePath, info.dli_fname, sizeof(gModulePath) - 1);
        gModuleBase = info.dli_fbase;
    }
}

}  // namespace

const char* seqSynthModulePath() {
    return gModulePath;
}

void* seqSynthModuleBase() {
    return gModuleBase;
}

extern "C" __attribute__((visibility("default"))) vst2::AEffect* VSTPluginMain(
    vst2::HostCallback audioMaster) {
    return createSeqSynthEffect(audioMaster);
}

// C++ forbids a function named main with this signature, so an assembler label gives the symbol
// its name.
extern "C" __attribute__((visibility("default"))) vst2::AEffect* seqSynthMainEntry(
    vst2::HostCallback audioMaster) asm("main");

vst2::AEffect* seqSynthMainEntry(vst2::HostCallback audioMaster) {
    return VSTPluginMain(audioMaster);
}
