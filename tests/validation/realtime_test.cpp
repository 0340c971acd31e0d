// The audio thread inside process: no allocation, no free, no lock, no system call, no host
// callback. The test binary wraps the C library's functions and counts the calls made by a
// thread while it is marked; the loaded plug-in binds to these wrappers. The sanitizer builds
// bring their own interceptors, so there the counting is left out.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/validation/validation_support.h"

#if defined(SEQSYNTH_VALIDATION_SANITIZED)
#define SEQSYNTH_COUNT_CALLS 0
#else
#define SEQSYNTH_COUNT_CALLS 1
#endif

namespace {

enum Kind { kAllocate, kFree, kLock, kSystem, kKinds };
const char* const kKindNames[kKinds] = {"allocations", "frees", "locks", "system calls"};

thread_local bool tMarked = false;
std::atomic<long> gCounts[kKinds];
std::atomic<const char*> gFirst{nullptr};

inline void count(Kind kind, const char* function) {
    if (!tMarked) return;
    gCounts[kind].fetch_add(1, std::memory_order_relaxed);
    const char* none = nullptr;
    gFirst.compare_exchange_strong(none, function, std::memory_order_relaxed);
}

struct Counts {
    long n[kKinds] = {};
    static Counts now() {
        Counts c;
        for (int k = 0; k < kKinds; ++k) c.n[k] = gCounts[k].load();
        return c;
    }
    Counts operator-(const Counts& o) const {
        Counts c;
        for (int k = 0; k < kKinds; ++k) c.n[k] = n[k] - o.n[k];
        return c;
    }
};

// Marks the calling thread for the scope.
struct Marked {
    Marked() { tMarked = true; }
    ~Marked() { tMarked = false; }
};

}  // namespace

#if SEQSYNTH_COUNT_CALLS

#define SEQSYNTH_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// The next definition of a wrapped function, looked up once before main.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
struct Real {
    int (*mutexLock)(pthread_mutex_t*) = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    int (*mutexTryLock)(pthread_mutex_t*) = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    int (*rwRead)(pthread_rwlock_t*) = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    int (*rwWrite)(pthread_rwlock_t*) = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    int (*condWait)(pthread_cond_t*, pthread_mutex_t*) =
        next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    int (*semWait)(sem_t*) = next<int (*)(sem_t*)>("sem_wait");
    ssize_t (*write)(int, const void*, size_t) = next<ssize_t (*)(int, const void*, size_t)>("write");
    ssize_t (*read)(int, void*, size_t) = next<ssize_t (*)(int, void*, size_t)>("read");
    int (*open)(const char*, int, ...) = next<int (*)(const char*, int, ...)>("open");
    int (*open64)(const char*, int, ...) = next<int (*)(const char*, int, ...)>("open64");
    int (*openat)(int, const char*, int, ...) = next<int (*)(int, const char*, int, ...)>("openat");
    int (*close)(int) = next<int (*)(int)>("close");
    FILE* (*fopen)(const char*, const char*) = next<FILE* (*)(const char*, const char*)>("fopen");
    size_t (*fwrite)(const void*, size_t, size_t, FILE*) =
        next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    int (*nanosleep)(const timespec*, timespec*) = next<int (*)(const timespec*, timespec*)>("nanosleep");
    int (*clockNanosleep)(clockid_t, int, const timespec*, timespec*) =
        next<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    int (*usleep)(useconds_t) = next<int (*)(useconds_t)>("usleep");
    int (*schedYield)() = next<int (*)()>("sched_yield");
    long (*syscall)(long, ...) = next<long (*)(long, ...)>("syscall");
};
Real& real() {
    static Real r;
    return r;
}
__attribute__((constructor(101))) void resolveEarly() {
    real();
}
}  // namespace

SEQSYNTH_EXPORT void* malloc(size_t size) {
    count(kAllocate, "malloc");
    return __libc_malloc(size);
}
SEQSYNTH_EXPORT void* calloc(size_t n, size_t size) {
    count(kAllocate, "calloc");
    return __libc_calloc(n, size);
}
SEQSYNTH_EXPORT void* realloc(void* p, size_t size) {
    count(kAllocate, "realloc");
    return __libc_realloc(p, size);
}
SEQSYNTH_EXPORT void* aligned_alloc(size_t alignment, size_t size) {
    count(kAllocate, "aligned_alloc");
    return __libc_memalign(alignment, size);
}
SEQSYNTH_EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
    count(kAllocate, "posix_memalign");
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
SEQSYNTH_EXPORT void free(void* p) {
    if (p) count(kFree, "free");
    __libc_free(p);
}
SEQSYNTH_EXPORT int pthread_mutex_lock(pthread_mutex_t* m) {
    count(kLock, "pthread_mutex_lock");
    return real().mutexLock(m);
}
SEQSYNTH_EXPORT int pthread_mutex_trylock(pthread_mutex_t* m) {
    count(kLock, "pthread_mutex_trylock");
    return real().mutexTryLock(m);
}
SEQSYNTH_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    count(kLock, "pthread_rwlock_rdlock");
    return real().rwRead(l);
}
SEQSYNTH_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    count(kLock, "pthread_rwlock_wrlock");
    return real().rwWrite(l);
}
SEQSYNTH_EXPORT int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    count(kLock, "pthread_cond_wait");
    return real().condWait(c, m);
}
SEQSYNTH_EXPORT int sem_wait(sem_t* s) {
    count(kLock, "sem_wait");
    return real().semWait(s);
}
SEQSYNTH_EXPORT ssize_t write(int fd, const void* data, size_t n) {
    count(kSystem, "write");
    return real().write(fd, data, n);
}
SEQSYNTH_EXPORT ssize_t read(int fd, void* data, size_t n) {
    count(kSystem, "read");
    return real().read(fd, data, n);
}
SEQSYNTH_EXPORT int open(const char* path, int flags, ...) {
    count(kSystem, "open");
    va_list args;
    va_start(args, flags);
    const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
    va_end(args);
    return real().open(path, flags, mode);
}
SEQSYNTH_EXPORT int open64(const char* path, int flags, ...) {
    count(kSystem, "open64");
    va_list args;
    va_start(args, flags);
    const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
    va_end(args);
    return real().open64(path, flags, mode);
}
SEQSYNTH_EXPORT int openat(int dir, const char* path, int flags, ...) {
    count(kSystem, "openat");
    va_list args;
    va_start(args, flags);
    const int mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, int) : 0;
    va_end(args);
    return real().openat(dir, path, flags, mode);
}
SEQSYNTH_EXPORT int close(int fd) {
    count(kSystem, "close");
    return real().close(fd);
}
SEQSYNTH_EXPORT FILE* fopen(const char* path, const char* mode) {
    count(kSystem, "fopen");
    return real().fopen(path, mode);
}
SEQSYNTH_EXPORT size_t fwrite(const void* data, size_t size, size_t n, FILE* file) {
    count(kSystem, "fwrite");
    return real().fwrite(data, size, n, file);
}
SEQSYNTH_EXPORT int nanosleep(const timespec* t, timespec* rest) {
    count(kSystem, "nanosleep");
    return real().nanosleep(t, rest);
}
SEQSYNTH_EXPORT int clock_nanosleep(clockid_t clock, int flags, const timespec* t, timespec* rest) {
    count(kSystem, "clock_nanosleep");
    return real().clockNanosleep(clock, flags, t, rest);
}
SEQSYNTH_EXPORT int usleep(useconds_t us) {
    count(kSystem, "usleep");
    return real().usleep(us);
}
SEQSYNTH_EXPORT int sched_yield() {
    count(kSystem, "sched_yield");
    return real().schedYield();
}
// futex waits (std::mutex contention, atomic waits, condition variables) come through here.
SEQSYNTH_EXPORT long syscall(long number, ...) {
    count(kSystem, "syscall");
    va_list args;
    va_start(args, number);
    long a[6];
    for (auto& x : a) x = va_arg(args, long);
    va_end(args);
    return real().syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#endif  // SEQSYNTH_COUNT_CALLS

namespace {

using namespace validation;
using vsthost::VstPlugin;

std::string describe(const Counts& c) {
    std::string text;
    for (int k = 0; k < kKinds; ++k) text += std::string(kKindNames[k]) + " " + std::to_string(c.n[k]) + ", ";
    const char* first = gFirst.load();
    return text + "first: " + (first ? first : "none");
}

class Realtime : public testing::Test {
protected:
    void SetUp() override {
        if (!SEQSYNTH_COUNT_CALLS) GTEST_SKIP() << "the sanitizers intercept these calls themselves";
        gFirst.store(nullptr);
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
    const Counts before = Counts::now();
    std::thread([&] { everything(); }).join();  // not marked
    const Counts unmarked = Counts::now() - before;
    for (int k = 0; k < kKinds; ++k) EXPECT_EQ(unmarked.n[k], 0) << kKindNames[k];
    std::thread([&] {
        Marked marked;
        everything();
    }).join();
    const Counts seen = Counts::now() - before;
    EXPECT_EQ(seen.n[kAllocate], 1);
    EXPECT_EQ(seen.n[kFree], 1);
    EXPECT_EQ(seen.n[kLock], 1);
    EXPECT_EQ(seen.n[kSystem], 3);

    // The plug-in binds to the wrappers too: loading a file allocates and reads.
    TempDir dir;
    const std::string wave = writeWave(dir.path(), "w.wav", 1000, 5001);
    auto p = loadSynth();
    const Counts beforeLoad = Counts::now();
    {
        Marked marked;
        EXPECT_EQ(p->loadWave(wave), 1);
    }
    const Counts load = Counts::now() - beforeLoad;
    EXPECT_GT(load.n[kAllocate], 0) << describe(load);
    EXPECT_GT(load.n[kSystem], 0) << describe(load);
    // ...and a parameter write takes the plug-in's write lock (right where it belongs: off the
    // audio thread), which the lock wrapper sees.
    const Counts beforeWrite = Counts::now();
    {
        Marked marked;
        p->setParameter(0, 0.5f);
    }
    const Counts written = Counts::now() - beforeWrite;
    EXPECT_GT(written.n[kLock], 0) << describe(written);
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
        if (tMarked) hostCallsWhileMarked.fetch_add(1);
        return std::nullopt;
    };
    ASSERT_TRUE(p.load(SEQSYNTH_SO)) << p.error();
    std::vector<float> in = inputSignal(1 << 16, kSeed), out(1 << 16);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    const Counts before = Counts::now();
    long blocks = 0;
    {
        // The very first block, before any resume, too.
        Marked marked;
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
        Marked marked;
        if (rng() % 2)
            p.processReplacing(ins, outs, n);
        else
            p.process(ins, outs, n);
        ++blocks;
    }
    const Counts single = Counts::now() - before;
    for (int k = 0; k < kKinds; ++k) EXPECT_EQ(single.n[k], 0) << describe(single);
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
    const Counts beforeShared = Counts::now();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500 / kScale);
    long sharedBlocks = 0;
    while (std::chrono::steady_clock::now() < until) {
        const int32_t n = static_cast<int32_t>(rng() % 2049);
        {
            Marked marked;
            p.processReplacing(ins, outs, n);
        }
        ++sharedBlocks;
    }
    stop = true;
    writer.join();
    const Counts shared = Counts::now() - beforeShared;
    for (int k = 0; k < kKinds; ++k) EXPECT_EQ(shared.n[k], 0) << describe(shared);
    EXPECT_EQ(hostCallsWhileMarked.load(), 0);
    EXPECT_GT(sharedBlocks, 10);
    summary("marked blocks, one thread", blocks);
    summary("marked blocks beside a writer thread", sharedBlocks);
}

}  // namespace
