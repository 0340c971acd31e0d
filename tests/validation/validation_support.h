// Shared pieces of the validation suite: loading seqsynth.so as a host would, rendering with
// exact-size buffers, seeded random settings, test WAV files, an own Xvfb and a parent window.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/vst_loader.h"
#include "tests/support/test_helpers.h"
#include "tests/support/wave_bytes.h"
#include "tests/support/xvfb.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEQSYNTH_VALIDATION_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEQSYNTH_VALIDATION_SANITIZED 1
#endif

namespace validation {

// Loop counts are divided by this under the sanitizers, which run the same code several times
// slower.
#ifdef SEQSYNTH_VALIDATION_SANITIZED
constexpr int kScale = 4;
#else
constexpr int kScale = 1;
#endif

#ifdef SEQSYNTH_VALIDATION_SANITIZED
// The leak checker runs at exit, after the last dlclose: whatever the plug-in and the libraries
// it brought (cairo, X) still held through their globals would then show as leaked. Keeping the
// module mapped leaves only true leaks to report; the plain build unloads it for real.
inline void* const kPinnedModule = dlopen(SEQSYNTH_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif

constexpr int32_t kEngineRate = 44100;
constexpr int32_t kStoredParams = 62;
constexpr int32_t kAnnouncedParams = 63;
constexpr int32_t kPrograms = 16;
constexpr int32_t kResetIndex = 650;

using testsupport::bits;

// The suite's one line per test of how many cases it tried.
inline void summary(const std::string& what, long cases) {
    std::cout << "[validation] " << what << ": " << cases << " cases" << std::endl;
    testing::Test::RecordProperty("cases", std::to_string(cases));
}

inline std::unique_ptr<vsthost::VstPlugin> loadSynth(double rate = kEngineRate, int32_t block = 512) {
    auto plugin = std::make_unique<vsthost::VstPlugin>();
    plugin->host().sampleRate = rate;
    plugin->host().blockSize = block;
    const bool ok = plugin->load(SEQSYNTH_SO);
    EXPECT_TRUE(ok) << plugin->error();
    if (ok) plugin->start(rate, block);
    return plugin;
}

// The host's audio input: a fixed, seeded noise, so that live-input settings are exercised too.
inline std::vector<float> inputSignal(size_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> in(frames);
    for (auto& x : in) x = value(rng);
    return in;
}

// Renders `frames` samples through processReplacing in one call, with buffers of exactly that
// length (so that the address sanitizer sees any access past them).
inline void renderInto(vsthost::VstPlugin& p, const float* in, float* out, int32_t frames) {
    std::vector<float> inBlock(in, in + frames);
    std::vector<float> outBlock(static_cast<size_t>(frames), 0.0f);
    float* ins[] = {inBlock.data()};
    float* outs[] = {outBlock.data()};
    p.processReplacing(ins, outs, frames);
    if (frames > 0) std::copy(outBlock.begin(), outBlock.end(), out);
}

// Renders the whole of `in` in blocks whose sizes `nextSize` gives (0 allowed).
template <typename NextSize>
std::vector<float> renderBlocks(vsthost::VstPlugin& p, const std::vector<float>& in, NextSize nextSize) {
    std::vector<float> out(in.size());
    size_t done = 0;
    while (done < in.size()) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(nextSize(), in.size() - done));
        renderInto(p, in.data() + done, out.data() + done, n);
        done += static_cast<size_t>(n);
    }
    return out;
}

// First sample at which two renders differ, or -1.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (bits(a[i]) != bits(b[i])) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

inline float peak(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Values for every stored index, uniformly inside 0..1; the wave shape picks a built-in shape
// (below 0.1) half of the time, so that every table is heard.
inline std::vector<float> randomSettings(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> values(kStoredParams);
    for (auto& v : values) v = unit(rng);
    if (unit(rng) < 0.5f) values[61] = static_cast<float>(static_cast<int>(unit(rng) * 10.0f)) / 100.0f;
    return values;
}

inline void applySettings(vsthost::VstPlugin& p, const std::vector<float>& values) {
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) p.setParameter(i, values[i]);
}

using testsupport::TempDir;

// A 16-bit PCM mono WAV of `frames` samples of a seeded saw-like wave.
inline std::string writeWave(const std::string& dir, const std::string& name, int32_t frames, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<uint16_t>(i * 1031 + (rng() & 0xff)));
    const std::string path = dir + "/" + name;
    testsupport::writeWave(path, {samples});
    return path;
}

// The host's side of an editor: its own connection and a mapped parent window.
class ParentWindow {
public:
    explicit ParentWindow(const std::string& display) {
        XInitThreads();  // the plug-in's editor may use Xlib on other threads
        display_ = XOpenDisplay(display.c_str());
        if (!display_) return;
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 600, 300, 0,
                                      BlackPixel(display_, screen), WhitePixel(display_, screen));
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~ParentWindow() {
        if (!display_) return;
        if (window_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    bool ok() const { return display_ && window_; }
    Display* display() const { return display_; }
    Window window() const { return window_; }
    void* handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

    // The parent's children as the server sees them now.
    std::vector<Window> children() const {
        std::vector<Window> result;
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        XSync(display_, False);
        if (XQueryTree(display_, window_, &root, &parent, &list, &count)) {
            result.assign(list, list + count);
            if (list) XFree(list);
        }
        return result;
    }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// One Xvfb for the whole test program, started on first use; empty display when none can run.
inline const std::string& sharedXDisplay() {
    static testsupport::Xvfb server;
    return server.display();
}

// Sets DISPLAY for the plug-in's own connection while it lives, restoring the old value after.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& value) {
        if (const char* old = std::getenv("DISPLAY")) old_ = old, had_ = true;
        setenv("DISPLAY", value.c_str(), 1);
    }
    ~DisplayVariable() {
        if (had_)
            setenv("DISPLAY", old_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    DisplayVariable(const DisplayVariable&) = delete;
    DisplayVariable& operator=(const DisplayVariable&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

// Why the editor cannot be tried here, or empty when it can.
inline std::string editorUnavailable(vsthost::VstPlugin& p) {
    if (!p.loaded()) return "the plug-in did not load";
    if (!p.hasFlag(vst2::effFlagsHasEditor)) return "the plug-in announces no editor (effFlagsHasEditor is clear)";
    if (sharedXDisplay().empty()) return "no X server could be started (Xvfb)";
    return "";
}

// The editor's rectangle as effEditGetRect hands it out; false when none was given.
inline bool editorRect(vsthost::VstPlugin& p, vst2::ERect& out) {
    vst2::ERect* rect = nullptr;
    p.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    if (!rect) return false;
    out = *rect;
    return true;
}

}  // namespace validation
