// The module's one export.
#include <clap/entry.h>

#include <cstring>

#include "plugin/clap/factory.h"

namespace {

// CLAP drops a module whose init returns false, so clashing parameter ids stop loading here,
// before the host can ask for the factory or create an instance.
bool entryInit(const char*) {
    return seqsynth::clap::moduleReady();
}

void entryDeinit() {}

const void* entryFactory(const char* id) {
    if (id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return seqsynth::clap::pluginFactory();
    return nullptr;
}

}  // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit,
                                                               entryFactory};
