// The descriptor and the factory that creates instances of it.
#include "plugin/clap/factory.h"

#include <cstring>
#include <new>

#include "plugin/clap/clap_synth.h"

namespace seqsynth::clap {
namespace {

// A generator of sound, not an effect, though it has an audio input; its voice is monophonic.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                           CLAP_PLUGIN_FEATURE_MONO, nullptr};

uint32_t pluginCount(const clap_plugin_factory_t*) {
    return 1;
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (!host || !id || std::strcmp(id, kDescriptor.id) != 0 || !clap_version_is_compatible(host->clap_version))
        return nullptr;
    // No C++ exception may unwind into the host's frames: out of memory is no plug-in.
    try {
        return (new ClapSynth(host))->plugin();
    } catch (...) {
        return nullptr;
    }
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPlugin};

}  // namespace

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    "org.seqsynth.synth",
    "seqsynth",
    "seqsynth",
    "",
    "",
    "",
    SEQSYNTH_VERSION,
    "A monophonic synthesizer played by three step sequencers",
    kFeatures,
};

bool moduleReady() {
    return !clapParams().empty();
}

const clap_plugin_factory_t* pluginFactory() {
    return &kFactory;
}

}  // namespace seqsynth::clap
