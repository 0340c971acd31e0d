// Counts the C library calls a marked thread makes: allocations, frees, locks and system calls.
// The wrappers live in audio_thread_counters.cpp, compiled into the test program itself, so the
// program and any module it loads bind to them. The sanitizer builds bring their own
// interceptors of these functions; there nothing is wrapped and kCountingCalls is false.
#pragma once

#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEQSYNTH_COUNTERS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEQSYNTH_COUNTERS_SANITIZED 1
#endif

// Windows (the mingw build under Wine) has no such binding of a module to the program's
// functions: nothing is wrapped there either.
#if defined(SEQSYNTH_COUNTERS_SANITIZED) || defined(_WIN32)
#define SEQSYNTH_COUNTERS_OFF 1
#endif

namespace testsupport {

#ifdef SEQSYNTH_COUNTERS_OFF
constexpr bool kCountingCalls = false;
#else
constexpr bool kCountingCalls = true;
#endif

enum CallKind { kAllocate, kFree, kLock, kSystem, kCallKinds };
extern const char* const kCallKindNames[kCallKinds];

struct CallCounts {
    long n[kCallKinds] = {};
    static CallCounts now();
    CallCounts operator-(const CallCounts& o) const;
    long total() const;
    // "allocations 1, frees 0, ..., first: malloc"
    std::string describe() const;
};

// Marks the calling thread for the scope: its calls are counted.
class MarkedThread {
public:
    MarkedThread();
    ~MarkedThread();
    MarkedThread(const MarkedThread&) = delete;
    MarkedThread& operator=(const MarkedThread&) = delete;
};
bool threadMarked();

// The first function counted since the last clear, for messages.
void clearFirstCounted();

}  // namespace testsupport
