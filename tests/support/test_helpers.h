// What tests across the tree need alike: samples compared to the bit, temporary folders, and an
// operator new that fails on request.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// Exact outputs compare bits: this tells -0 from +0, and a NaN from every number.
inline uint32_t bits(float x) {
    return std::bit_cast<uint32_t>(x);
}

// The first sample at which two renders differ in their bits (where the shorter ends, if that
// comes first), or -1 when they are the same.
inline long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
        if (bits(a[i]) != bits(b[i])) return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(common);
}

// Two renders equal to the bit, with the first differing sample in the message.
inline ::testing::AssertionResult sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    const long i = firstDifference(a, b);
    if (i >= 0) return ::testing::AssertionFailure() << "sample " << i << ": " << a[i] << " and " << b[i];
    return ::testing::AssertionSuccess();
}

// A new folder in the system's temporary folder (/tmp), its name beginning with stem; an empty
// path if none could be made.
inline std::filesystem::path tempDir(const char* stem) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / (std::string(stem) + "-" + std::to_string(entropy()));
        if (std::filesystem::create_directory(candidate, ec)) return candidate;  // false: it existed
        if (ec) return {};
    }
    return {};
}

// The same, removed with everything in it when the holder goes.
class TempDir {
public:
    explicit TempDir(const char* stem = "seqsynth-test") : path_(tempDir(stem).string()) {
        EXPECT_FALSE(path_.empty()) << "no temporary folder for " << stem;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Failing allocations. A test program that defines SEQSYNTH_TEST_FAILING_NEW before including this
// header in one of its files gets the replacement operator new and delete below; while a
// FailingAllocations lives, each allocation asks its rule whether to fail (a throwing form then
// throws std::bad_alloc, a nothrow form answers null).
enum class Allocation { kObject, kArray, kNothrowObject, kNothrowArray };
using AllocationRule = bool (*)(std::size_t size, Allocation form);
inline std::atomic<AllocationRule> gAllocationRule{nullptr};

class FailingAllocations {
public:
    explicit FailingAllocations(AllocationRule rule) { gAllocationRule.store(rule); }
    ~FailingAllocations() { gAllocationRule.store(nullptr); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// malloc, unless the rule says this one fails.
inline void* testAllocate(std::size_t size, Allocation form) noexcept {
    const AllocationRule rule = gAllocationRule.load();
    if (rule != nullptr && rule(size, form)) return nullptr;
    return std::malloc(size ? size : 1);
}

}  // namespace testsupport

#ifdef SEQSYNTH_TEST_FAILING_NEW
// The replacement pairs malloc with free itself; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Exported from the program (with ENABLE_EXPORTS), so a plug-in module's allocations come here too.
#define SEQSYNTH_TEST_EXPORTED __attribute__((visibility("default")))

SEQSYNTH_TEST_EXPORTED void* operator new(std::size_t size) {
    if (void* p = testsupport::testAllocate(size, testsupport::Allocation::kObject)) return p;
    throw std::bad_alloc();
}
SEQSYNTH_TEST_EXPORTED void* operator new[](std::size_t size) {
    if (void* p = testsupport::testAllocate(size, testsupport::Allocation::kArray)) return p;
    throw std::bad_alloc();
}
SEQSYNTH_TEST_EXPORTED void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return testsupport::testAllocate(size, testsupport::Allocation::kNothrowObject);
}
SEQSYNTH_TEST_EXPORTED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return testsupport::testAllocate(size, testsupport::Allocation::kNothrowArray);
}
SEQSYNTH_TEST_EXPORTED void operator delete(void* p) noexcept { std::free(p); }
SEQSYNTH_TEST_EXPORTED void operator delete(void* p, std::size_t) noexcept { std::free(p); }
SEQSYNTH_TEST_EXPORTED void operator delete[](void* p) noexcept { std::free(p); }
SEQSYNTH_TEST_EXPORTED void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
SEQSYNTH_TEST_EXPORTED void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
SEQSYNTH_TEST_EXPORTED void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#undef SEQSYNTH_TEST_EXPORTED
#endif
