// One thread renders while others write parameters, change programs, build tables, load files
// and reset. The sanitizer builds check for races and bad memory; the plain build also counts
// every allocation, free, lock and system call made on the audio thread.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/vst2/seq_synth.h"
#include "tests/support/audio_thread_counters.h"
#include "tests/support/wave_bytes.h"

using namespace testsupport;

namespace {

// Puts one SeqSynth under concurrent load for three seconds: a marked audio thread renders blocks
// of random size while two writers and a reader call the synth's parameter, program, file and text
// methods, until a shared stop flag ends all four. The counters are read before the threads start
// and again after they are joined, so the difference holds the audio thread's calls from the whole
// run. A second test checks the counting itself with a single malloc.
intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The uint16_t cast wraps the ramp over the whole 16-bit range: frame 337 holds 32689, and frame
// 338, at 32786, becomes -32750. The caller must remove the file.
std::string writeWave(int32_t frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(static_cast<uint16_t>(i * 97));
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char path[] = "/tmp/seqsynth-stress-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    // The qualification is needed: inside this namespace the plain name finds only the function
    // being defined.
    EXPECT_TRUE(testsupport::writeWave(path, {samples})) << path;
    return path;
}

TEST(Stress, RenderingWhileEverythingElseChanges) {
    SeqSynth synth(hostCallback);
    const std::string shortWave = writeWave(3);
    const std::string longWave = writeWave(20000);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<bool> finite{true};

    const CallCounts before = CallCounts::now();
    std::thread audio([&] {
        std::vector<float> in(4096, 0.25f), out(4096, 0.0f);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> size(0, 4096);
        float* ins[] = {in.data()};
        float* outs[] = {out.data()};
        // Declared after the buffers and therefore destroyed before them, so neither their
        // allocation nor their release is counted.
        MarkedThread marked;
        while (!stop.load(std::memory_order_relaxed)) {
            const int32_t n = size(rng);
            if (n % 2)
                synth.processReplacing(ins, outs, n);
            else
                synth.process(ins, outs, n);
            for (int32_t i = 0; i < n; ++i) {
                if (!std::isfinite(out[i])) finite.store(false, std::memory_order_relaxed);
                // In VST 2 process() adds to the buffer, so each block must start from zero or the
                // sum would grow from block to block.
                out[i] = 0.0f;
            }
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    auto writer = [&](unsigned seed, bool files) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::uniform_int_distribution<int32_t> index(0, 62);
        std::uniform_int_distribution<int32_t> action(0, 99);
        while (!stop.load(std::memory_order_relaxed)) {
            // Out of 100 draws, 70 set a random parameter, 10 a program, 8 parameter 61 and 6
            // parameter 650. The last 6 load a file and reset, in the first writer only.
            const int32_t a = action(rng);
            if (a < 70) {
                synth.setParameter(index(rng), value(rng));
            } else if (a < 80) {
                synth.setProgram(action(rng) % 16);
            } else if (a < 88) {
                synth.setParameter(61, static_cast<float>(action(rng) % 11) / 100.0f);
            } else if (a < 94) {
                synth.setParameter(650, 0.0f);
            } else if (files) {
                synth.loadWaveFile(a % 2 ? shortWave.c_str() : longWave.c_str());
                synth.reDeriveAndReset();
            }
        }
    };
    std::thread w1(writer, 11u, true);
    std::thread w2(writer, 12u, false);
    std::thread reader([&] {
        char text[64];
        while (!stop.load(std::memory_order_relaxed)) {
            for (int32_t i = 0; i < 63; ++i) {
                synth.getParameter(i);
                synth.getParameterDisplay(i, text);
            }
            synth.getProgramName(text);
        }
    });

    std::this_thread::sleep_for(std::chrono::seconds(3));
    stop = true;
    audio.join();
    w1.join();
    w2.join();
    reader.join();
    const CallCounts audioCalls = CallCounts::now() - before;
    std::remove(shortWave.c_str());
    std::remove(longWave.c_str());

    // Without a minimum of blocks, a stalled audio thread would pass the checks below with nothing
    // rendered.
    EXPECT_GT(blocks.load(), 100);
    EXPECT_TRUE(finite.load()) << "in-range parameters never give NaN or Inf";
    if (kCountingCalls) {
        for (int k = 0; k < kCallKinds; ++k) EXPECT_EQ(audioCalls.n[k], 0) << audioCalls.describe();
    }
}

// The counters themselves work: an allocation on a marked thread is seen.
TEST(Stress, CountersSeeAudioThreadAllocations) {
    if (!kCountingCalls) GTEST_SKIP() << "the sanitizers intercept these calls themselves";
    const CallCounts before = CallCounts::now();
    std::thread t([] {
        // volatile keeps the compiler from removing the unused malloc and free as a pair.
        void* volatile p = nullptr;
        {
            MarkedThread marked;
            p = std::malloc(64);
        }
        std::free(p);
    });
    t.join();
    EXPECT_EQ((CallCounts::now() - before).n[kAllocate], 1);
}

}  // namespace
