// The audio thread inside process: no allocation, no free, no lock, no system call, no host
// callback. The test binary wraps the C library's functions (tests/support) and counts the calls
// made by a thread while it is marked; the loaded plug-in binds to these wrappers. The sanitizer
// builds bring their own interceptors, so there the counting is left out.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/audio_thread_counters.h"
#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using namespace testsupport;
using vsthost::VstPlugin;

class Realtime : public testing::Test {
protected:
    void SetUp() override {
        if (!kCountingCalls) GTEST_SKIP() << "the sanitizers intercept these calls themselves";
        clearFirstCounted();
    }
};

TEST_F(Realtime, CountersSeeEachKindOnAMarkedThreadOnly) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    auto everything = [&] {
        void* volatile p = std::malloc(64);
        std::free(p);
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
        const timespec none{0, 0};
        nanosleep(&none, nullptr);
        [[maybe_unused]] const ssize_t ignored = write(-1, "", 0);
        syscall(SYS_gettid);
    };
    const CallCounts before = CallCounts::now();
    std::thread([&] { everything(); }).join();  // not marked
    const CallCounts unmarked = CallCounts::now() - before;
    for (int k = 0; k < kCallKinds; ++k) EXPECT_EQ(unmarked.n[k], 0) << kCallKindNames[k];
    std::thread([&] {
        MarkedThread marked;
        everything();
    }).join();
    const CallCounts seen = CallCounts::now() - before;
    EXPECT_EQ(seen.n[kAllocate], 1);
    EXPECT_EQ(seen.n[kFree], 1);
    EXPECT_EQ(seen.n[kLock], 1);
    EXPECT_EQ(seen.n[kSystem], 3);

    // The plug-in binds to the wrappers too: loading a file allocates and reads.
    TempDir dir;
    const std::string wave = writeWave(dir.path(), "w.wav", 1000, 5001);
    auto p = loadSynth();
    const CallCounts beforeLoad = CallCounts::now();
    {
        MarkedThread marked;
        EXPECT_EQ(p->loadWave(wave), 1);
    }
    const CallCounts load = CallCounts::now() - beforeLoad;
    EXPECT_GT(load.n[kAllocate], 0) << load.describe();
    EXPECT_GT(load.n[kSystem], 0) << load.describe();
    // ...and a parameter write takes the plug-in's write lock (right where it belongs: off the
    // audio thread), which the lock wrapper sees.
    const CallCounts beforeWrite = CallCounts::now();
    {
        MarkedThread marked;
        p->setParameter(0, 0.5f);
    }
    const CallCounts written = CallCounts::now() - beforeWrite;
    EXPECT_GT(written.n[kLock], 0) << written.describe();
    summary("deliberate calls seen", seen.n[kAllocate] + seen.n[kFree] + seen.n[kLock] + seen.n[kSystem]);
}

// Everything a host may do between blocks, on the same thread, with the blocks in between marked.
TEST_F(Realtime, ProcessNeitherAllocatesNorLocksNorCallsTheSystemOrTheHost) {
    constexpr uint32_t kSeed = 5101;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    TempDir dir;
    const std::string shortWave = writeWave(dir.path(), "short.wav", 3, kSeed);
    const std::string longWave = writeWave(dir.path(), "long.wav", 40000, kSeed);
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);

    VstPlugin p;
    std::atomic<long> hostCallsWhileMarked{0};
    p.host().intercept = [&](vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float) -> std::optional<intptr_t> {
        if (threadMarked()) hostCallsWhileMarked.fetch_add(1);
        return std::nullopt;
    };
    ASSERT_TRUE(p.load(SEQSYNTH_SO)) << p.error();
    std::vector<float> in = inputSignal(1 << 16, kSeed), out(1 << 16);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    const CallCounts before = CallCounts::now();
    long blocks = 0;
    {
        // The very first block, before any resume, too.
        MarkedThread marked;
        p.processReplacing(ins, outs, 512);
    }
    p.start(44100.0, 4096);
    const int32_t sizes[] = {0, 1, 7, 64, 512, 4096, 1 << 16};
    for (int i = 0; i < 3000 / kScale; ++i) {
        const uint32_t a = rng() % 100;
        if (a < 40) {
            p.setParameter(static_cast<int32_t>(rng() % 63), unit(rng));
        } else if (a < 50) {
            p.setProgram(static_cast<int32_t>(rng() % kPrograms));
        } else if (a < 60) {
            p.setParameter(61, static_cast<float>(rng() % 11) / 100.0f);  // a new built-in table
        } else if (a < 64) {
            EXPECT_EQ(p.loadWave(rng() % 2 ? shortWave : longWave), 1);
        } else if (a < 68) {
            p.setParameter(kResetIndex, 0.0f);
        } else if (a < 70) {
            p.suspend();
            p.resume();
        } else if (a < 72) {
            p.setParameter(59, 0.0f);  // the host's input
        }
        const int32_t n = rng() % 3 ? sizes[rng() % std::size(sizes)] : static_cast<int32_t>(rng() % 4097);
        MarkedThread marked;
        if (rng() % 2)
            p.processReplacing(ins, outs, n);
        else
            p.process(ins, outs, n);
        ++blocks;
    }
    const CallCounts single = CallCounts::now() - before;
    for (int k = 0; k < kCallKinds; ++k) EXPECT_EQ(single.n[k], 0) << single.describe();
    EXPECT_EQ(hostCallsWhileMarked.load(), 0);

    // The same while another thread writes, changes programs and tables, as hosts' UI threads do.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::mt19937 wrng(kSeed + 1);
        while (!stop.load()) {
            const uint32_t a = wrng() % 100;
            if (a < 70)
                p.setParameter(static_cast<int32_t>(wrng() % 63), static_cast<float>(wrng() % 1000) / 1000.0f);
            else if (a < 85)
                p.setProgram(static_cast<int32_t>(wrng() % kPrograms));
            else if (a < 97)
                p.setParameter(61, static_cast<float>(wrng() % 10) / 100.0f);
            else
                p.loadWave(a % 2 ? shortWave : longWave);
        }
    });
    const CallCounts beforeShared = CallCounts::now();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500 / kScale);
    long sharedBlocks = 0;
    while (std::chrono::steady_clock::now() < until) {
        const int32_t n = static_cast<int32_t>(rng() % 2049);
        {
            MarkedThread marked;
            p.processReplacing(ins, outs, n);
        }
        ++sharedBlocks;
    }
    stop = true;
    writer.join();
    const CallCounts shared = CallCounts::now() - beforeShared;
    for (int k = 0; k < kCallKinds; ++k) EXPECT_EQ(shared.n[k], 0) << shared.describe();
    EXPECT_EQ(hostCallsWhileMarked.load(), 0);
    EXPECT_GT(sharedBlocks, 10);
    summary("marked blocks, one thread", blocks);
    summary("marked blocks beside a writer thread", sharedBlocks);
}

}  // namespace
