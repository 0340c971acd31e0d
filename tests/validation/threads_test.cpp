// The host's threads at once: the audio thread renders while another automates, changes and
// renames programs and loads files, and (when the plug-in has an editor) a third opens, idles and
// closes the editor. The thread sanitizer build checks the races; every build checks the output
// and that the plug-in is consistent once the threads are done.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using vsthost::VstPlugin;

// Shared by all threads of a run, hence atomic: two automation threads may add to the same
// counter. The first row shows how much work was done, the second counts failures. The worker
// threads only count, and the test asserts on the totals after the joins.
struct Tally {
    std::atomic<long> blocks{0}, writes{0}, programChanges{0}, editorCycles{0}, idles{0};
    std::atomic<long> badSamples{0}, overruns{0}, failedOpens{0};
};

// Runs the audio thread, the given number of automation threads and, if parent is not null, an
// editor thread against one plug-in for two seconds. Every thread is joined before the return, so
// p, parent and tally need only outlive the call, and the caller can read the tally without
// further synchronisation.
void runThreads(VstPlugin& p, ParentWindow* parent, uint32_t seed, Tally& tally, int automators = 1) {
    // Declared before the threads and destroyed after their joins, so the wave file is there for
    // every loadWave.
    TempDir dir;
    const std::string wave = writeWave(dir.path(), "w.wav", 2000, seed);
    std::atomic<bool> stop{false};

    std::thread audio([&] {
        std::mt19937 rng(seed);
        std::vector<float> in = inputSignal(4096, seed), out(4096);
        float* ins[] = {in.data()};
        float* outs[] = {out.data()};
        // Relaxed order is enough because the flag only ends the loops; the joins order everything
        // else.
        while (!stop.load(std::memory_order_relaxed)) {
            // Gives 0 to 2048 frames, so empty blocks occur and the 4096-sample buffers are never
            // exceeded.
            const int32_t n = static_cast<int32_t>(rng() % 2049);
            p.processReplacing(ins, outs, n);
            for (int32_t i = 0; i < n; ++i) {
                if (!std::isfinite(out[i])) tally.badSamples.fetch_add(1);
            }
            tally.blocks.fetch_add(1);
        }
    });

    auto automation = [&](uint32_t automationSeed) {
        std::mt19937 rng(automationSeed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (!stop.load(std::memory_order_relaxed)) {
            // Out of 100 draws: 60 parameter writes, 12 program changes, 6 renames, 2 resets, 1
            // file load and 19 rounds of reading.
            const uint32_t a = rng() % 100;
            if (a < 60) {
                p.setParameter(static_cast<int32_t>(rng() % 63), unit(rng));
                tally.writes.fetch_add(1);
            } else if (a < 72) {
                p.setProgram(static_cast<int32_t>(rng() % kPrograms));
                tally.programChanges.fetch_add(1);
            } else if (a < 78) {
                std::string name = "T" + std::to_string(rng() % 100000);
                p.dispatch(vst2::effSetProgramName, 0, 0, name.data());
            } else if (a < 80) {
                p.setParameter(kResetIndex, 0.0f);
            } else if (a < 81) {
                p.loadWave(wave);
            } else {
                const int32_t index = static_cast<int32_t>(rng() % 63);
                // The value is dropped on purpose: any value may be current while others write.
                // What counts is that the read runs beside the audio thread and the writers.
                p.getParameter(index);
                for (int32_t opcode : {vst2::effGetParamDisplay, vst2::effGetParamName}) {
                    if (p.probeString(opcode, index, 9).overrun) tally.overruns.fetch_add(1);
                }
                if (p.probeString(vst2::effGetProgramName, 0, 24).overrun) tally.overruns.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> automations;
    // Seeds step by 100 so that no automation thread shares the editor thread's seed + 2: seed
    // 7003 with two automators gives 7004 and 7104. Each thread owns a copy of the lambda, but its
    // captures still refer to the same flag, plug-in and tally.
    for (int k = 0; k < automators; ++k) automations.emplace_back(automation, seed + 1 + static_cast<uint32_t>(k) * 100);

    // Stays without a thread when there is no parent; joining it then would throw, hence the
    // joinable() test at the end.
    std::thread editor;
    if (parent) {
        editor = std::thread([&] {
            std::mt19937 rng(seed + 2);
            while (!stop.load(std::memory_order_relaxed)) {
                vst2::ERect rect{};
                editorRect(p, rect);
                // A failed open is only counted; the idles and the close follow all the same.
                if (p.dispatch(vst2::effEditOpen, 0, 0, parent->handle()) != 1) tally.failedOpens.fetch_add(1);
                const int idles = static_cast<int>(1 + rng() % 8);
                for (int i = 0; i < idles; ++i) {
                    p.dispatch(vst2::effEditIdle);
                    tally.idles.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                // The stop flag is tested only between cycles, so a cycle under way still reaches
                // its close and the editor is closed once this thread is joined.
                p.dispatch(vst2::effEditClose);
                tally.editorCycles.fetch_add(1);
            }
        });
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    stop = true;
    audio.join();
    for (auto& t : automations) t.join();
    if (editor.joinable()) editor.join();
}

// Once the threads are done the live values are those of the current program, and it sounds.
void expectConsistent(VstPlugin& p) {
    // The live values are read before the current program is selected again. If a racing write had
    // reached the live values but not the program, or the other way round, the selection would
    // change what is read back.
    std::vector<float> live;
    for (int32_t i = 0; i < kStoredParams; ++i) live.push_back(p.getParameter(i));
    p.setProgram(p.program());
    for (int32_t i = 0; i < kStoredParams; ++i)
        EXPECT_EQ(bits(p.getParameter(i)), bits(live[i])) << "index " << i << " after the threads";
    p.setParameter(kResetIndex, 0.0f);
    const std::vector<float> silence(8192, 0.0f);
    const std::vector<float> out = renderBlocks(p, silence, [] { return 512; });
    // ASSERT leaves only this function, at the first bad sample; the calling test goes on to its
    // report.
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

void report(const Tally& t) {
    summary("threads: audio blocks", t.blocks.load());
    summary("threads: parameter writes", t.writes.load());
    summary("threads: program changes", t.programChanges.load());
    // Runs without a parent window complete no editor cycle, so their summary leaves these two
    // lines out.
    if (t.editorCycles.load() > 0) {
        summary("threads: editor open/close cycles", t.editorCycles.load());
        summary("threads: editor idle calls", t.idles.load());
    }
}

TEST(Threads, AudioRendersWhileAnotherThreadAutomates) {
    constexpr uint32_t kSeed = 7001;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    auto p = loadSynth();
    Tally tally;
    runThreads(*p, nullptr, kSeed, tally);
    EXPECT_EQ(tally.badSamples.load(), 0) << "in-range automation never gives NaN or Inf";
    EXPECT_EQ(tally.overruns.load(), 0);
    // Without these minimums the zero counts above would also pass if the threads had hardly run.
    EXPECT_GT(tally.blocks.load(), 10);
    EXPECT_GT(tally.programChanges.load(), 10);
    expectConsistent(*p);
    report(tally);
}

TEST(Threads, AudioAutomationAndEditorThreadsTogether) {
    constexpr uint32_t kSeed = 7002;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    auto p = loadSynth();
    // Needs the loaded plug-in to ask, and comes before any use of the display, since the skip
    // returns from the test here.
    if (const std::string why = editorUnavailable(*p); !why.empty()) GTEST_SKIP() << why;
    DisplayVariable display(sharedXDisplay());
    // Built before the threads start and destroyed after runThreads has joined them, so the handle
    // stays valid for every open.
    ParentWindow parent(sharedXDisplay());
    ASSERT_TRUE(parent.ok());
    Tally tally;
    runThreads(*p, &parent, kSeed, tally);
    EXPECT_EQ(tally.badSamples.load(), 0);
    EXPECT_EQ(tally.overruns.load(), 0);
    EXPECT_EQ(tally.failedOpens.load(), 0);
    EXPECT_GT(tally.editorCycles.load(), 5);
    EXPECT_TRUE(parent.children().empty()) << "the editor's window went with its close";
    expectConsistent(*p);
    report(tally);
}

// Hosts deliver automation from more than one thread (playback and the user's edits).
TEST(Threads, TwoAutomationThreadsBesideTheAudioThread) {
    constexpr uint32_t kSeed = 7003;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    auto p = loadSynth();
    Tally tally;
    runThreads(*p, nullptr, kSeed, tally, 2);
    EXPECT_EQ(tally.badSamples.load(), 0);
    EXPECT_EQ(tally.overruns.load(), 0);
    expectConsistent(*p);
    report(tally);
}

// A host may move rendering to another thread (a device restart, a thread pool): each block on a
// thread of its own gives the samples of one thread.
TEST(Threads, EachBlockOnAnotherThreadSoundsAsOnOne) {
    constexpr uint32_t kSeed = 7004;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 rng(kSeed);
    const std::vector<float> settings = randomSettings(rng);
    const std::vector<float> in = inputSignal(kEngineRate / 2, kSeed);
    auto one = loadSynth();
    auto many = loadSynth();
    std::vector<float> outOne(in.size()), outMany(in.size());
    long blocks = 0;
    for (size_t at = 0; at < in.size(); at += 700) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(700, in.size() - at));
        // The same write before the same block in both, from this thread.
        const int32_t index = static_cast<int32_t>(rng() % kStoredParams);
        // Index runs over the stored parameters, so settings must hold at least kStoredParams
        // values.
        const float value = settings[static_cast<size_t>(index)];
        one->setParameter(index, value);
        many->setParameter(index, value);
        renderInto(*one, in.data() + at, outOne.data() + at, n);
        // Joined at once, so blocks never overlap and only the thread's identity changes. It also
        // keeps the captured at and n valid for as long as the thread uses them.
        std::thread([&] { renderInto(*many, in.data() + at, outMany.data() + at, n); }).join();
        ++blocks;
    }
    EXPECT_EQ(firstDifference(outMany, outOne), -1);
    summary("blocks each on a new thread", blocks);
}

// Some hosts run their audio threads on small stacks.
TEST(Threads, RendersOnASmallStack) {
    auto p = loadSynth();
    auto reference = loadSynth();
    // Two blocks of 4096. The thread below copies full blocks only, so the length must stay a
    // multiple of 4096.
    const std::vector<float> in = inputSignal(8192, 7005);
    const std::vector<float> expected = renderBlocks(*reference, in, [] { return 4096; });
    std::vector<float> out(in.size());
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 64 KiB, more under the sanitizers, whose own frames are larger.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 65536 * static_cast<size_t>(kScale * kScale)), 0);
    // pthread_create takes a plain function and one pointer, so the lambda can't capture and gets
    // its data through this struct. It lives on the test's stack, which the join below keeps in
    // place until the thread is done.
    struct Job {
        vsthost::VstPlugin* p;
        const std::vector<float>* in;
        std::vector<float>* out;
    } job{p.get(), &in, &out};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* arg) -> void* {
                      auto* j = static_cast<Job*>(arg);
                      // Vectors keep the samples on the heap. As local arrays the two blocks would
                      // take 32 KiB, half of the 64 KiB stack meant for the plug-in's own frames.
                      std::vector<float> inBlock(4096), outBlock(4096);
                      for (size_t at = 0; at < j->in->size(); at += 4096) {
                          std::copy_n(j->in->begin() + static_cast<std::ptrdiff_t>(at), 4096, inBlock.begin());
                          float* ins[] = {inBlock.data()};
                          float* outs[] = {outBlock.data()};
                          j->p->processReplacing(ins, outs, 4096);
                          std::copy_n(outBlock.begin(), 4096, j->out->begin() + static_cast<std::ptrdiff_t>(at));
                      }
                      return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(firstDifference(out, expected), -1);
    summary("blocks on a 64 KiB stack", 2);
}

// Hosts with a parallel graph render several instances at once, each on its own thread: every
// instance sounds as it does alone.
TEST(Threads, InstancesRenderInParallelAsTheyDoAlone) {
    constexpr int kInstances = 4;
    long blocks = 0;
    // alone and together get their full size now, so each thread later assigns its own element and
    // nothing reallocates. settings and inputs grow only in the first loop, before any thread
    // exists.
    std::vector<std::vector<float>> settings, inputs, alone(kInstances), together(kInstances);
    for (int k = 0; k < kInstances; ++k) {
        std::mt19937 rng(7101 + static_cast<uint32_t>(k));
        settings.push_back(randomSettings(rng));
        inputs.push_back(inputSignal(kEngineRate, 7101 + static_cast<uint32_t>(k)));
        auto p = loadSynth();
        applySettings(*p, settings[k]);
        alone[k] = renderBlocks(*p, inputs[k], [] { return 256; });
    }
    // All instances are loaded and set up before the first thread starts, so the parallel part
    // consists of rendering alone.
    std::vector<std::unique_ptr<VstPlugin>> plugins;
    for (int k = 0; k < kInstances; ++k) {
        plugins.push_back(loadSynth());
        applySettings(*plugins.back(), settings[k]);
    }
    std::vector<std::thread> threads;
    for (int k = 0; k < kInstances; ++k) {
        // k is captured by value because the loop changes it while the threads run; the vectors
        // taken by reference outlive the joins.
        threads.emplace_back([&, k] { together[k] = renderBlocks(*plugins[k], inputs[k], [] { return 256; }); });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < kInstances; ++k) {
        EXPECT_EQ(firstDifference(together[k], alone[k]), -1) << "instance " << k << ", seed " << 7101 + k;
        // Integer division counts full blocks only: 1000 samples would count as 3.
        blocks += static_cast<long>(inputs[k].size() / 256);
    }
    summary("blocks rendered by parallel instances", blocks);
}

}  // namespace
