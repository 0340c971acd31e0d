// The counting wrappers of the C library behind audio_thread_counters.h.
#include "tests/support/audio_thread_counters.h"

#ifndef SEQSYNTH_COUNTERS_OFF
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace testsupport {
namespace {

// Puts counting wrappers in front of the C library's allocation, lock and system call functions;
// each one calls count() and then hands the call on to the real function. count() adds to
// process-wide totals only while the calling thread carries this mark, which a MarkedThread sets
// for its lifetime. Tests take CallCounts before and after a stretch of work and subtract them.
// Allocation wrappers use the __libc_ entry points, the others the pointers kept in Real. When
// SEQSYNTH_COUNTERS_SANITIZED is defined the wrappers are left out and the totals stay at zero.
thread_local bool tMarked = false;
// Needs no constructor to run, so a malloc made while the program is still starting finds it
// ready.
std::atomic<long> gCounts[kCallKinds];
std::atomic<const char*> gFirst{nullptr};

// Runs inside malloc and the lock functions, so it must not allocate, lock or call anything
// wrapped here, or it would call itself without end.
[[maybe_unused]] inline void count(CallKind kind, const char* function) {
    if (!tMarked) return;
    gCounts[kind].fetch_add(1, std::memory_order_relaxed);
    const char* none = nullptr;
    // Succeeds only while gFirst is null, so the first name stays until it is cleared. The pointer
    // is stored as it is, which is fine for the string literals passed in.
    gFirst.compare_exchange_strong(none, function, std::memory_order_relaxed);
}

}  // namespace

// Indexed by CallKind, so the order must follow that enumeration.
const char* const kCallKindNames[kCallKinds] = {"allocations", "frees", "locks", "system calls"};

// Loads the totals one after another. They belong to one moment only when no marked thread is
// running, so join such threads first.
CallCounts CallCounts::now() {
    CallCounts c;
    for (int k = 0; k < kCallKinds; ++k) c.n[k] = gCounts[k].load();
    return c;
}

// Later reading on the left, earlier on the right.
CallCounts CallCounts::operator-(const CallCounts& o) const {
    CallCounts c;
    for (int k = 0; k < kCallKinds; ++k) c.n[k] = n[k] - o.n[k];
    return c;
}

long CallCounts::total() const {
    long sum = 0;
    for (long x : n) sum += x;
    return sum;
}

std::string CallCounts::describe() const {
    std::string text;
    for (int k = 0; k < kCallKinds; ++k) text += std::string(kCallKindNames[k]) + " " + std::to_string(n[k]) + ", ";
    // This name belongs to the whole process, not to the difference being described: it may come
    // from a call made before the first reading unless clearFirstCounted() was called. One malloc
    // reads "allocations 1, frees 0, locks 0, system calls 0, first: malloc".
    const char* first = gFirst.load();
    return text + "first: " + (first ? first : "none");
}

// The mark is a flag, not a depth: when an inner MarkedThread ends, the thread is unmarked even if
// an outer one still exists. It must also end on the thread that made it.
MarkedThread::MarkedThread() {
    tMarked = true;
}
MarkedThread::~MarkedThread() {
    tMarked = false;
}
bool threadMarked() {
    return tMarked;
}
// Leaves the totals alone; those are compared by difference.
void clearFirstCounted() {
    gFirst.store(nullptr);
}

}  // namespace testsupport

#ifndef SEQSYNTH_COUNTERS_OFF

using testsupport::count;
using testsupport::kAllocate;
using testsupport::kFree;
using testsupport::kLock;
using testsupport::kSystem;

// C linkage and default visibility let these definitions take the place of the C library's, even
// in a build that hides symbols by default.
#define SEQSYNTH_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
// glibc's own names for its allocator. Looking these up with dlsym instead could recurse, as dlsym
// may allocate.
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
    // RTLD_NEXT searches the objects after this one, and so finds the C library's function instead
    // of the wrapper of the same name.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// Each member's initialiser does its own lookup, so building one Real resolves them all. A new
// wrapper outside the allocator needs a member here.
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
    // Built at first use, so a wrapper called before resolveEarly() still gets its pointers.
    static Real r;
    return r;
}
// 101 is the earliest constructor priority open to programs. Resolving here keeps the lookups off
// a marked thread, where their own allocations or locks would be counted.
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

#endif  // SEQSYNTH_COUNTERS_OFF
