// Renders the default program of a VST 3 module for a given number of samples, nothing else: the
// VST 3 counterpart of instructions_driver.cpp, with the same arguments, for
// scripts/count-instructions. It speaks only the module's exported factory and interfaces, so it
// drives any build of seqsynth.vst3, older ones included. Each block has the host's mono input
// (silent) and a stereo output; CHANGE_EVERY_BLOCK=1 adds a change of the output volume in the
// middle of every block, as the VST 2 driver then splits its blocks.
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/driver_args.h"
#include "bench/vst3_one_point.h"

namespace {

constexpr v3_tuid kClassId = V3_ID(0x5E95A7F1, 0x2C3B4D1E, 0x9A0B5C6D, 0x73796E74);

// The id of "volume": 32-bit FNV-1a of the symbol with the top bit cleared.
v3_param_id volumeId() {
    uint32_t h = 2166136261u;
    for (char c : std::string_view("volume")) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h & 0x7FFFFFFFu;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<DriverArgs> args = driverArgs(argc, argv);
    if (!args) return 2;
    void* module = args->module;
    using Entry = bool (*)(void*);
    using GetFactory = v3_plugin_factory** (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
    v3_plugin_factory** factory = entry && entry(module) && getFactory ? getFactory() : nullptr;
    v3_audio_processor** processor = nullptr;
    if (!factory || v3_cpp_obj(factory)->create_instance(factory, kClassId, v3_audio_processor_iid,
                                                         reinterpret_cast<void**>(&processor)) != V3_OK) {
        std::fprintf(stderr, "%s: no seqsynth VST 3 processor\n", argv[1]);
        return 1;
    }
    v3_component** component = nullptr;
    v3_cpp_obj_query_interface(processor, v3_component_iid, &component);
    v3_cpp_obj_initialize(component, nullptr);
    v3_speaker_arrangement mono = V3_SPEAKER_M, stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    v3_cpp_obj(processor)->set_bus_arrangements(processor, &mono, 1, &stereo, 1);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, args->block, 44100.0};
    v3_cpp_obj(processor)->setup_processing(processor, &setup);
    v3_cpp_obj(component)->set_active(component, 1);
    v3_cpp_obj(processor)->set_processing(processor, 1);

    std::vector<float> in(static_cast<size_t>(args->block), 0.0f), left(in.size()), right(in.size());
    float* inChannels[] = {in.data()};
    float* outChannels[] = {left.data(), right.data()};
    v3_audio_bus_buffers input{1, 0, {inChannels}};
    v3_audio_bus_buffers output{2, 0, {outChannels}};
    vst3bench::OnePoint point{&vst3bench::kOnePointQueue, volumeId(), 0, 0.2};
    vst3bench::OnePointChanges changes{&vst3bench::kOnePointChanges, &point, true};
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.input_params = args->change ? reinterpret_cast<v3_param_changes**>(&changes) : nullptr;
    // One sample of each block read back: the output is used, and the driver adds next to
    // nothing per sample to what it counts.
    double sum = 0.0;
    for (long done = 0; done < args->samples; done += args->block) {
        data.nframes = static_cast<int32_t>(args->samples - done < args->block ? args->samples - done : args->block);
        point.offset = data.nframes / 2;
        point.value = point.value > 0.5 ? 0.2 : point.value + 0.001;
        v3_cpp_obj(processor)->process(processor, &data);
        sum += static_cast<double>(left[static_cast<size_t>(data.nframes - 1)]);
    }
    v3_cpp_obj(processor)->set_processing(processor, 0);
    v3_cpp_obj(component)->set_active(component, 0);
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(component);
    v3_cpp_obj_unref(processor);
    if (auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"))) exit();
    std::printf("%.17g\n", sum);
    return 0;
}
