// Per-sample cost of the CLAP plug-in's process() against the VST 2 plug-in's processReplacing,
// in the same run, with and without a parameter change in every block.
#if SEQSYNTH_HAS_CLAP
#include <benchmark/benchmark.h>

#include <vector>

#include "plugin/clap/factory.h"
#include "plugin/clap/params.h"
#include "plugin/vst2/seq_synth.h"

namespace {

intptr_t vstHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// get_extension returns null for every id and the request callbacks do nothing, so the plug-in
// runs without host extensions. It may use this pointer until destroy, hence an object of static
// lifetime.
const clap_host_t kHost = {CLAP_VERSION_INIT, nullptr, "bench", "seqsynth", "", "1",
                           [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                           [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};

// An input list of one event or none. The callbacks capture nothing and find their object through
// ctx, which holds this: a copied or moved OneEvent would still point at the old one, so keep it
// in place while process() may read it.
struct OneEvent {
    clap_event_param_value_t event{};
    bool present = false;
    clap_input_events_t list{this,
                             [](const clap_input_events_t* l) -> uint32_t {
                                 return static_cast<const OneEvent*>(l->ctx)->present ? 1 : 0;
                             },
                             [](const clap_input_events_t* l, uint32_t) -> const clap_event_header_t* {
                                 return &static_cast<const OneEvent*>(l->ctx)->event.header;
                             }};
};

// arg 0: block size; arg 1: a change of the output volume in every block.
void BM_ClapProcess(benchmark::State& state) {
    const auto block = static_cast<uint32_t>(state.range(0));
    const clap_plugin_factory_t* factory = seqsynth::clap::pluginFactory();
    const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, "org.seqsynth.synth");
    plugin->init(plugin);
    // CLAP's order is init, activate, start_processing, then process. The range 1 to block given
    // here bounds frames_count, so p must not ask for more than block.
    plugin->activate(plugin, 44100.0, 1, block);
    plugin->start_processing(plugin);
    std::vector<float> left(block), right(block);
    float* channels[] = {left.data(), right.data()};
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    OneEvent events;
    events.present = state.range(1) != 0;
    // The time stamp puts the change in the middle of the block, at frame 256 of 512, where the
    // VST 2 run below splits its block. The header stays fixed; the loop changes only the value.
    events.event.header = {sizeof(clap_event_param_value_t), block / 2, CLAP_CORE_EVENT_SPACE_ID,
                           CLAP_EVENT_PARAM_VALUE, 0};
    events.event.param_id = seqsynth::clap::fnv1a32("volume");
    const clap_output_events_t noOutput = {nullptr, [](const clap_output_events_t*, const clap_event_header_t*) {
                                               return true;
                                           }};
    clap_process_t p{};
    p.frames_count = block;
    p.audio_outputs = &out;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    p.out_events = &noOutput;
    double v = 0.2;
    for (auto _ : state) {
        events.event.value = v;
        plugin->process(plugin, &p);
        benchmark::DoNotOptimize(left.data());
        // Climbs from 0.2 in steps of 0.001 until it has passed 0.5, then starts again, so no two
        // successive blocks carry the same value.
        v = v > 0.5 ? 0.2 : v + 0.001;
    }
    // A stereo frame counts as one item, as does a mono sample in the VST 2 run.
    state.SetItemsProcessed(state.iterations() * block);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
}
BENCHMARK(BM_ClapProcess)->Args({32, 0})->Args({512, 0})->Args({32, 1})->Args({512, 1});

void BM_Vst2ProcessReplacing(benchmark::State& state) {
    const auto block = static_cast<int32_t>(state.range(0));
    SeqSynth synth(vstHost);
    std::vector<float> out(static_cast<size_t>(block));
    float* outs[] = {out.data()};
    const bool change = state.range(1) != 0;
    float v = 0.2f;
    for (auto _ : state) {
        // The VST 2 host splits the block at the change.
        if (change) {
            synth.processReplacing(nullptr, outs, block / 2);
            synth.setParameter(42, v);
            float* rest[] = {out.data() + block / 2};
            // Taking block - block / 2 keeps the total right for an odd size: 33 would split into
            // 16 and 17.
            synth.processReplacing(nullptr, rest, block - block / 2);
        } else {
            synth.processReplacing(nullptr, outs, block);
        }
        benchmark::DoNotOptimize(out.data());
        v = v > 0.5f ? 0.2f : v + 0.001f;
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_Vst2ProcessReplacing)->Args({32, 0})->Args({512, 0})->Args({32, 1})->Args({512, 1});

}  // namespace
#endif
