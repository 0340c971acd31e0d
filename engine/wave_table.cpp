// Oscillator B's built-in shapes as levels, rate factors and table samples.
#include "engine/wave_table.h"

#include <array>

namespace seqsynth {

// Defined in the generated wave_shapes.cpp.
extern const uint8_t kWaveShapeLevels[kWaveShapes][kWaveShapeLength];

namespace {

constexpr int32_t kLevelZero = 64;        // the level that becomes sample 0
constexpr int32_t kUnitsPerLevel = 512;   // 128 levels span the 16-bit range
constexpr float kSineRateFactor = 5.0f;
constexpr float kDoubleRateFactor = 2.0f;
constexpr float kPlainRateFactor = 1.0f;

// Negative numbers wrap to large unsigned ones and count as outside, as the builder expects.
bool isShape(int32_t shape) {
    return static_cast<uint32_t>(shape) < static_cast<uint32_t>(kWaveShapes);
}

}  // namespace

const uint8_t* waveShapeLevels(int32_t shape) {
    return isShape(shape) ? kWaveShapeLevels[shape] : nullptr;
}

float waveShapeRateFactor(int32_t shape) {
    switch (shape) {
        case 0: return kSineRateFactor;
        case 3:
        case 8: return kDoubleRateFactor;
        default: return kPlainRateFactor;
    }
}

bool fillWaveShape(int32_t shape, int16_t* samples) {
    const uint8_t* levels = waveShapeLevels(shape);
    if (levels == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < kWaveShapeLength; ++i) {
        samples[i] = static_cast<int16_t>((static_cast<int32_t>(levels[i]) - kLevelZero) * kUnitsPerLevel);
    }
    return true;
}

const int16_t* builtInTable(int32_t shape) {
    // Ten shapes and the zeros every other number gets.
    using Tables = std::array<std::array<int16_t, kWaveShapeLength>, kWaveShapes + 1>;
    static const Tables tables = [] {
        Tables t{};
        for (int32_t s = 0; s < kWaveShapes; ++s) fillWaveShape(s, t[static_cast<size_t>(s)].data());
        return t;
    }();
    return isShape(shape) ? tables[static_cast<size_t>(shape)].data() : tables[kWaveShapes].data();
}

void chainWave(std::unique_ptr<PreparedWave>& chain, std::unique_ptr<PreparedWave> wave) {
    if (!wave) return;
    PreparedWave* last = wave.get();
    while (last->next) last = last->next.get();
    last->next = std::move(chain);
    chain = std::move(wave);
}

}  // namespace seqsynth
