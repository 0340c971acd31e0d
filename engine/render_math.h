// Numeric helpers of the rendering loop: phase wraps, step times, table speed, pulse levels and the
// integer conversion of the bitwise operators. Each keeps the rounding of the literal formula.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/constants.h"
#include "engine/numeric.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define SEQSYNTH_HAVE_SSE2_CONVERT 1
#endif

namespace seqsynth::render_math {

constexpr double kPhaseCycle = static_cast<double>(kPhaseUnitsPerCycle);
constexpr double kPhaseTopD = static_cast<double>(kPhaseTop);
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();  // a counter value never reached

// Table speed: below this target increment B the speed rises linearly from kSlowestSpeed, above
// it up to kFastestSpeed at the highest target.
constexpr double kSpeedKnee = 2500.0;
constexpr double kSpeedSpan = 7500.0;
constexpr double kFastestSpeed = 10.0;
constexpr float kSlowestSpeed = 0.1f;

// The first counter value c with c >= t (for counters below 2^53 this is the exact double test);
// NaN and values beyond the counter's range are never reached. The ceiling by hand: without
// SSE4.1 std::ceil is a library call, several per block.
inline int64_t firstCountReaching(double t) {
    if (t != t || t > 9.0e18) return kNever;
    if (t < -9.0e18) return std::numeric_limits<int64_t>::min();
    const int64_t truncated = static_cast<int64_t>(t);  // exact in double: beyond 2^53 t is whole
    return static_cast<double>(truncated) < t ? truncated + 1 : truncated;
}

// truncToInt32 with the usual case first: the hardware conversion answers 0x80000000 for NaN and
// for values outside the range, and only then do the saturating rules need looking at.
[[gnu::always_inline]] inline int32_t truncSignal(double x) {
#ifdef SEQSYNTH_HAVE_SSE2_CONVERT
    const int32_t t = _mm_cvttsd_si32(_mm_set_sd(x));
    if (t != std::numeric_limits<int32_t>::min()) [[likely]]
        return t;
#endif
    return truncToInt32(x);
}

// A sequence length as the index steps use it: raised to 1 and limited to `limit`.
inline int32_t usableLength(int32_t length, int32_t limit) {
    return std::clamp(length, 1, limit);
}

// (index + 1) modulo a usable length, never negative.
[[gnu::always_inline]] inline int32_t nextIndex(int32_t index, int32_t length) {
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(length))
        return index + 1 < length ? index + 1 : 0;
    const int64_t n = length;  // an index left beyond a shortened length
    int64_t next = (static_cast<int64_t>(index) + 1) % n;
    if (next < 0) next += n;
    return static_cast<int32_t>(next);
}

// Phase reduced into (-32768, 32768] by whole cycles: the literal repeated subtraction's result
// (exact for phases below 2^40, where every subtraction is exact); beyond that the exact residue,
// where repeated float subtraction would never finish. Infinity gives NaN.
inline float wrapManyCycles(float phase) {
    const double r = std::fmod(static_cast<double>(phase), kPhaseCycle);  // 0 <= r < 65536, exact
    return static_cast<float>(r <= kPhaseTopD ? r : r - kPhaseCycle);
}

// One sample's wrap of a phase already advanced; returns whether at least one cycle completed.
[[gnu::always_inline]] inline bool wrapPhase(float& phase) {
    if (!(phase > kPhaseTop)) [[likely]]
        return false;
    const float once = static_cast<float>(static_cast<double>(phase) - kPhaseCycle);
    phase = once > kPhaseTop ? wrapManyCycles(phase) : once;
    return true;
}

// Read positions per sample at rate factor 1, from target increment B.
inline double tableSpeed(float targetIncrementB) {
    const double target = static_cast<double>(targetIncrementB);
    if (target < kSpeedKnee) {
        const double speed = target / kSpeedKnee + static_cast<double>(kSlowestSpeed);
        return speed > 1.0 ? 1.0 : speed;
    }
    const double speed = (target - kSpeedKnee) / kSpeedSpan * kFastestSpeed;
    return speed < 1.0 ? 1.0 : speed;
}

// A sequencer's target increment: note × frequency multiplier, rounded to float.
inline float noteIncrement(int32_t note, float freqMult) {
    return static_cast<float>(static_cast<double>(note) * static_cast<double>(freqMult));
}

// +32000 or -32000 without a branch: the comparison flips twice a cycle, too often to predict,
// and the two levels differ only in the sign bit.
[[gnu::always_inline]] inline float pulseLevel(bool high) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(-kPulseLevel) ^
                                (static_cast<uint32_t>(high) << 31));
}

// A pulse's part in its signal, square share / 100 × pulse, for both levels: the products the
// sample would form, each computed in its own right (not negated), so that even a NaN share
// keeps its bits.
struct PulseTerms {
    double high;
    double low;
};

inline PulseTerms pulseTerms(double squareShare) {
    return {squareShare * static_cast<double>(kPulseLevel),
            squareShare * static_cast<double>(-kPulseLevel)};
}

// One of the two picked without a branch, by the same comparison as the pulse itself.
[[gnu::always_inline]] inline double pulseTerm(bool high, const PulseTerms& terms) {
    const uint64_t up = std::bit_cast<uint64_t>(terms.high);
    const uint64_t down = std::bit_cast<uint64_t>(terms.low);
    return std::bit_cast<double>(down ^ ((up ^ down) & (0u - static_cast<uint64_t>(high))));
}

// A read position and the index it reads, -1 for a table of no samples.
struct TableRead {
    float position;
    int32_t index;
};

// A position the literal steps (one subtraction, a clamp at 0) did not bring inside: folded into
// [0, length) instead, so that no sample outside the table is read.
[[gnu::noinline]] inline TableRead refoldReadPosition(float position, double length) {
    if (position != position) return {position, 0};  // NaN truncates to 0
    float folded = static_cast<float>(std::fmod(static_cast<double>(position), length));
    // Rounding to float can land on the length itself, and infinity gives NaN.
    if (!(static_cast<double>(folded) < length) || !(folded >= 0.0f)) folded = 0.0f;
    return {folded, static_cast<int32_t>(folded)};
}

// An advanced read position kept inside a table of `length` samples (0: no samples): at or beyond
// the end one subtraction of the length, then a clamp at 0; the refold only for a table shorter
// than the advance or a position no subtraction brings back.
[[gnu::always_inline]] inline TableRead keepInsideTable(float position, int32_t length,
                                                        double lengthD) {
    if (length == 0) return {position < 0.0f ? 0.0f : position, -1};
    // For a positive length, trunc(position) >= length exactly when position >= length.
    if (static_cast<double>(position) >= lengthD) {
        position = static_cast<float>(static_cast<double>(position) - lengthD);
    }
    if (position < 0.0f) position = 0.0f;
    if (static_cast<double>(position) < lengthD) return {position, static_cast<int32_t>(position)};
    return refoldReadPosition(position, lengthD);
}

}  // namespace seqsynth::render_math
