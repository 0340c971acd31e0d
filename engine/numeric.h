// Conversions with defined results for every input: truncation that saturates, NaN as 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace seqsynth {

// Truncation toward zero into int32, saturating at the range ends; NaN gives 0.
inline int32_t truncToInt32(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// trunc(x) + 1 without overflow at the top of the range.
inline int32_t truncPlusOne(double x) {
    const int32_t t = truncToInt32(x);
    return t == std::numeric_limits<int32_t>::max() ? t : t + 1;
}

// Pulse threshold in phase units for a pulse width in per cent.
inline float thresholdFor(float pulseWidthPercent) {
    return static_cast<float>(static_cast<double>(pulseWidthPercent) * 65536.0 / 100.0 - 32768.0);
}

}  // namespace seqsynth
