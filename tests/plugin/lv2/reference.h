// What the LV2 renders are held to: the VST 2 plug-in's processReplacing output for the same
// settings, and a table of settings written twice by hand, once as the VST 2 host's stored
// values and once in the editor's units that the LV2 ports take.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/vst_loader.h"
#include "tests/plugin/lv2/lilv_host.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"

namespace lv2test {

struct Value {
    const char* symbol;  // the LV2 port
    float editor;        // what the port is set to
    int32_t index;       // the VST 2 parameter
    float stored;        // what a VST 2 host writes there
};

struct Setting {
    const char* name;
    std::vector<Value> values;
    bool liveInput = false;  // oscillator A takes the audio input
    bool waveFile = false;   // oscillator B plays the test's wave file
};

inline std::vector<Value> allCombs(float entry) {
    std::vector<Value> v;
    for (int i = 0; i < 10; ++i) {
        static const char* names[] = {"comby0", "comby1", "comby2", "comby3", "comby4",
                                      "comby5", "comby6", "comby7", "comby8", "comby9"};
        v.push_back({names[i], entry, 20 + i, entry / 100.0f});
    }
    return v;
}

inline std::vector<Setting> settingsTable() {
    std::vector<Setting> table;
    table.push_back({"default", {}});
    table.push_back({"tempo", {{"bpm", 150.0f, 48, 0.15f}, {"measures", 1.0f, 60, 0.1f}, {"seqaclks", 5.0f, 33, 0.05f}}});
    table.push_back({"operators",
                     {{"comby0", 0, 20, 0.00f}, {"comby1", 2, 21, 0.02f}, {"comby2", 6, 22, 0.06f},
                      {"comby3", 12, 23, 0.12f}, {"comby4", 13, 24, 0.13f}, {"comby5", 15, 25, 0.15f},
                      {"comby6", 5, 26, 0.05f}, {"comby7", 16, 27, 0.16f}, {"comby8", 3, 28, 0.03f},
                      {"comby9", 17, 29, 0.17f}, {"seqclen", 9, 32, 0.9f}, {"seqcclks", 6, 35, 0.06f}}});
    Setting sync{"sync", allCombs(9.0f)};
    sync.values.insert(sync.values.end(), {{"seqsync", 1.0f, 47, 1.0f}, {"seqbsqsa", 0.2f, 41, 0.2f},
                                           {"seqbfrmu", 0.9f, 46, 0.9f}, {"seqbpm", 0.02f, 39, 0.02f}});
    table.push_back(sync);
    Setting arp{"arpeggio", allCombs(0.0f)};
    arp.values.insert(arp.values.end(), {{"bpm", 150.0f, 48, 0.15f}, {"seqaclks", 24.0f, 33, 0.24f},
                                         {"arprate", 1.0f, 57, 0.2f}, {"arpper", 1.0f, 55, 0.01f},
                                         {"arplen", 5.0f, 56, 0.5f}, {"seqbtype", 4.0f, 61, 0.04f},
                                         {"arp2", 2.5f, 51, 0.125f}});
    table.push_back(arp);
    Setting live{"live input", {{"oscasrc", 0.0f, 59, 0.0f}, {"comby3", 1, 23, 0.01f}}};
    live.liveInput = true;
    table.push_back(live);
    Setting wave{"wave file", allCombs(9.0f)};
    wave.waveFile = true;
    table.push_back(wave);
    return table;
}

// A short wave that sounds nothing like the built-in sine.
inline std::string writeTestWave(const std::string& path) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 300; ++i) samples.push_back(static_cast<int16_t>((i * 211) % 60000 - 30000));
    testsupport::writeWave(path, {samples});
    return path;
}

// A live input with some structure: a slow ramp times a faster square.
inline std::vector<float> liveSignal(size_t frames) {
    std::vector<float> in(frames);
    for (size_t i = 0; i < frames; ++i)
        in[i] = static_cast<float>((static_cast<double>(i % 700) / 700.0 - 0.5) * ((i / 37) % 2 ? 1.0 : -0.6));
    return in;
}

// seqsynth.so at 44100 Hz: the settings written before the first block, then the wave file loaded
// by the vendor request and the writes of `afterLoad`, then processReplacing in blocks of `block`.
inline std::vector<float> vstRender(const Setting& setting, const std::string& wavePath,
                                    const std::vector<float>& input, size_t frames, int32_t block,
                                    const std::vector<Value>& afterLoad = {}) {
    vsthost::VstPlugin plugin;
    std::vector<float> out(frames, 0.0f);
    if (!plugin.load(SEQSYNTH_VST2_SO)) {
        std::fprintf(stderr, "cannot load %s: %s\n", SEQSYNTH_VST2_SO, plugin.error().c_str());
        return {};
    }
    plugin.start(44100.0, block);
    for (const Value& v : setting.values) plugin.setParameter(v.index, v.stored);
    if (setting.waveFile) plugin.loadWave(wavePath);
    for (const Value& v : afterLoad) plugin.setParameter(v.index, v.stored);
    std::vector<float> in(static_cast<size_t>(block), 0.0f);
    for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
        const size_t n = std::min(frames - at, static_cast<size_t>(block));
        std::fill(in.begin(), in.end(), 0.0f);
        if (!input.empty()) std::copy(input.begin() + at, input.begin() + at + n, in.begin());
        float* ins[] = {in.data()};
        float* outs[] = {out.data() + at};
        plugin.processReplacing(ins, outs, static_cast<int32_t>(n));
    }
    return out;
}

// The same through the tests' lilv host: ports set, the file sent by patch:Set and taken before
// the first sample (a 0-frame block), then run() in blocks; inPlace passes one buffer for both.
inline std::vector<float> lv2Render(const Setting& setting, const std::string& wavePath,
                                    const std::vector<float>& input, size_t frames, uint32_t block, bool inPlace,
                                    HostOptions options = {}) {
    Instance plugin(options);
    if (!plugin.ok()) return {};
    for (const Value& v : setting.values) plugin.set(v.symbol, v.editor);
    if (setting.waveFile) plugin.patchSetWave(wavePath);
    float none = 0.0f;
    plugin.run(nullptr, &none, 0);
    plugin.settle();
    std::vector<float> out(frames, 0.0f), in(block, 0.0f);
    for (size_t at = 0; at < frames; at += block) {
        const uint32_t n = static_cast<uint32_t>(std::min(frames - at, static_cast<size_t>(block)));
        float* o = out.data() + at;
        if (inPlace) {
            if (!input.empty()) std::copy(input.begin() + at, input.begin() + at + n, o);
            plugin.run(o, o, n);
        } else {
            const float* i = nullptr;
            if (!input.empty()) {
                std::copy(input.begin() + at, input.begin() + at + n, in.begin());
                i = in.data();
            }
            plugin.run(i, o, n);
        }
    }
    return out;
}

using testsupport::firstDifference;

inline double peak(const std::vector<float>& v) {
    double p = 0.0;
    for (float s : v) p = std::max(p, std::fabs(static_cast<double>(s)));
    return p;
}

using testsupport::tempDir;

}  // namespace lv2test
