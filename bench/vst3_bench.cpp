// Per-sample cost of the VST 3 plug-in's process() against the VST 2 plug-in's processReplacing
// (BM_Vst2ProcessReplacing, same arguments) in the same run, with and without a parameter change
// in every block. SEQSYNTH_VST3_REFERENCE names another build's module (seqsynth.vst3's .so, for
// instance main's) to measure beside this one in the same run (BM_Vst3ProcessReference).
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/vst3_one_point.h"
#include "plugin/vst3/factory.h"
#include "plugin/vst3/params.h"

namespace {

// The reference module's factory, loaded once; null without one.
v3_plugin_factory** referenceFactory() {
    static v3_plugin_factory** const factory = []() -> v3_plugin_factory** {
        const char* path = std::getenv("SEQSYNTH_VST3_REFERENCE");
        void* module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
        auto entry = module ? reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry")) : nullptr;
        auto get = module ? reinterpret_cast<v3_plugin_factory** (*)()>(dlsym(module, "GetPluginFactory")) : nullptr;
        return entry && get && entry(module) ? get() : nullptr;
    }();
    return factory;
}

// arg 0: block size; arg 1: a change of the output volume in every block.
void runProcess(benchmark::State& state, v3_plugin_factory** factory) {
    const auto block = static_cast<int32_t>(state.range(0));
    v3_audio_processor** processor = nullptr;
    const v3_tuid classId = V3_ID(0x5E95A7F1, 0x2C3B4D1E, 0x9A0B5C6D, 0x73796E74);
    v3_cpp_obj(factory)->create_instance(factory, classId, v3_audio_processor_iid, reinterpret_cast<void**>(&processor));
    v3_component** component = nullptr;
    v3_cpp_obj_query_interface(processor, v3_component_iid, &component);
    v3_cpp_obj_initialize(component, nullptr);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, block, 44100.0};
    v3_cpp_obj(processor)->setup_processing(processor, &setup);
    v3_cpp_obj(component)->set_active(component, 1);
    v3_cpp_obj(processor)->set_processing(processor, 1);

    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* channels[] = {left.data(), right.data()};
    v3_audio_bus_buffers out{};
    out.num_channels = 2;
    out.channel_buffers_32 = channels;
    // The output volume at the middle of the block.
    vst3bench::OnePoint point{&vst3bench::kOnePointQueue, seqsynth::vst3::paramIdOf("volume"), block / 2, 0.2};
    vst3bench::OnePointChanges changes{&vst3bench::kOnePointChanges, &point, state.range(1) != 0};
    auto* changesFace = reinterpret_cast<v3_param_changes**>(&changes);
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = block;
    data.num_output_buses = 1;
    data.outputs = &out;
    data.input_params = changesFace;
    for (auto _ : state) {
        v3_cpp_obj(processor)->process(processor, &data);
        benchmark::DoNotOptimize(left.data());
        point.value = point.value > 0.5 ? 0.2 : point.value + 0.001;
    }
    state.SetItemsProcessed(state.iterations() * block);
    v3_cpp_obj(processor)->set_processing(processor, 0);
    v3_cpp_obj(component)->set_active(component, 0);
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
    v3_cpp_obj_unref(processor);
}

void BM_Vst3Process(benchmark::State& state) {
    runProcess(state, seqsynth::vst3::pluginFactory());
}
BENCHMARK(BM_Vst3Process)->Args({32, 0})->Args({512, 0})->Args({32, 1})->Args({512, 1});

void BM_Vst3ProcessReference(benchmark::State& state) {
    v3_plugin_factory** factory = referenceFactory();
    if (!factory) {
        state.SkipWithError("SEQSYNTH_VST3_REFERENCE names no VST 3 module");
        return;
    }
    runProcess(state, factory);
}
BENCHMARK(BM_Vst3ProcessReference)->Args({32, 0})->Args({512, 0})->Args({32, 1})->Args({512, 1});

}  // namespace
