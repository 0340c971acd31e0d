// Built-in wave shapes: the rule-based rows, the designed rows, samples and rate factors.
#include "engine/wave_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <vector>

namespace seqsynth {
namespace {

// The sample numbers in these tests run to 255 and the formulas divide by 256, so they hold only
// while a row has 256 samples.
constexpr int32_t kLen = kWaveShapeLength;

// Copies one row so that tests can index and search it freely. A null row records a failure but
// still gives kLen entries of -1, which keeps the sample indexes in range and lies outside the 0
// to 127 levels.
std::vector<int> levels(int32_t shape) {
    const uint8_t* row = waveShapeLevels(shape);
    EXPECT_NE(row, nullptr);
    return row ? std::vector<int>(row, row + kLen) : std::vector<int>(kLen, -1);
}

TEST(WaveShapes, EveryLevelIsWithin0To127) {
    for (int32_t shape = 0; shape < kWaveShapes; ++shape) {
        SCOPED_TRACE(shape);
        for (int v : levels(shape)) {
            ASSERT_GE(v, 0);
            ASSERT_LE(v, 127);
        }
    }
}

// Spot checks at places where a row turns or jumps. Shape 3 at sample 119 is floor(63.5 - 63.5 *
// 8/9) = 7, and one sample later the quotient is 8/8, which gives 0.
TEST(WaveShapes, TellingValues) {
    struct Case { int32_t shape; int sample; int level; };
    const Case kCases[] = {
        {0, 0, 63}, {0, 1, 65}, {0, 64, 126}, {0, 128, 63}, {0, 192, 0},
        {2, 0, 63}, {2, 1, 76}, {2, 2, 89}, {2, 3, 100},
        {3, 0, 59}, {3, 119, 7}, {3, 120, 0}, {3, 137, 119}, {3, 255, 67},
        {4, 5, 71}, {4, 6, 113}, {4, 12, 106}, {4, 13, 1}, {4, 64, 126},
        {9, 0, 127}, {9, 17, 126}, {9, 18, 125}, {9, 71, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " sample " << c.sample);
        EXPECT_EQ(levels(c.shape)[c.sample], c.level);
    }
}

// The formula rows, recomputed: floor(63.5 + 63.5 f(i)), theta = 2 pi i / 256.
TEST(WaveShapes, FormulaRowsFollowTheirRule) {
    const double kPi = std::numbers::pi;
    auto th = [&](int i) { return 2.0 * kPi * i / 256.0; };
    // crestOverride is the sample whose expected level is 126 although the formula gives 127
    // there; -1 matches no sample. Shapes 0 and 4 need it at sample 64, where the sine is 1, while
    // shape 9 keeps its 127 at sample 0.
    struct Rule { int32_t shape; std::function<double(int)> f; int crestOverride; };
    const Rule kRules[] = {
        {0, [&](int i) { return std::sin(th(i)); }, 64},
        {2, [&](int i) { return (std::sin(8.0 * th(i)) + std::sin(9.0 * th(i))) / 2.0; }, -1},
        {3, [&](int i) {
             if (i < 128) return -std::min(1.0, 8.0 / (128 - i));
             // Sample 128 is answered separately because the quotient would divide by zero there.
             return i == 128 ? 1.0 : std::min(1.0, 8.0 / (i - 128));
         }, -1},
        {4, [&](int i) { return std::sin(th(i) + 2.0 * kPi * (((i + 1) / 7) % 3) / 3.0); }, 64},
        {9, [&](int i) { return std::cos(th(i) * th(i)); }, -1},
    };
    for (const auto& r : kRules) {
        SCOPED_TRACE(r.shape);
        const auto row = levels(r.shape);
        for (int i = 0; i < kLen; ++i) {
            // Zero crossings land on 63.5, midway between two integers, so a tiny rounding error
            // in the sine cannot change the floor: sample 128 of shape 0 stays 63.
            const int expected = i == r.crestOverride ? 126 : static_cast<int>(std::floor(63.5 + 63.5 * r.f(i)));
            ASSERT_EQ(row[i], expected) << "sample " << i;
        }
    }
}

TEST(WaveShapes, SquareAndInverseRuns) {
    const auto squ = levels(1);
    const auto inv = levels(3);
    for (int i = 0; i < kLen; ++i) {
        EXPECT_EQ(squ[i], i < 128 ? 127 : 0) << i;
    }
    // The flat top is nine samples long because 8 / (i - 128) is clamped to 1 up to i = 136. At
    // 137 it is 8/9, and the level drops to 119.
    for (int i = 128; i <= 136; ++i) {
        EXPECT_EQ(inv[i], 127) << i;
    }
    EXPECT_LT(inv[137], 127);
}

TEST(WaveShapes, BallTouchesTheFloorWhereItBounces) {
    const auto ball = levels(5);
    // The arc walk below relies on the set's ascending order. Two neighbouring numbers, such as
    // 126 and 127, are one contact that lasts two samples.
    const std::set<int> kContacts = {16, 44, 69, 91, 110, 126, 127, 142, 155, 166, 167, 178,
                                     187, 188, 197, 204, 205, 212, 217, 218, 223};
    const int kCrests[] = {91, 73, 58, 44, 32, 27, 19, 15, 13, 10, 8, 6, 5, 3, 2, 1};
    EXPECT_EQ(ball[0], 127);
    for (int i = 1; i < 16; ++i) {
        EXPECT_LT(ball[i], ball[i - 1]) << "the drop falls at " << i;
    }
    // Checks both directions: each contact is at level 0, and no other sample before 226 is.
    for (int i = 0; i < 226; ++i) {
        EXPECT_EQ(ball[i] == 0, kContacts.count(i) == 1) << i;
    }
    for (int i = 226; i < kLen; ++i) {
        EXPECT_EQ(ball[i], 0) << i;
    }
    // The arcs lie between successive contacts; pairs of adjacent contacts hold no arc.
    std::vector<int> crests;
    // Starts at the first contact, so the initial drop is not counted as an arc. The first arc
    // measured is samples 17 to 43, with crest 91.
    int last = 16;
    for (int c : kContacts) {
        if (c > last + 1) {
            crests.push_back(*std::max_element(ball.begin() + last + 1, ball.begin() + c));
        }
        last = c;
    }
    // The last arc, samples 224 and 225, ends in the resting stretch and not at a listed contact,
    // so the loop cannot collect it.
    crests.push_back(*std::max_element(ball.begin() + 224, ball.begin() + 226));
    EXPECT_EQ(crests, std::vector<int>(std::begin(kCrests), std::end(kCrests)));
}

TEST(WaveShapes, Rand1SpreadsEvenlyWithout127) {
    const auto rnd = levels(6);
    const std::vector<int> kStart = {46, 114, 44, 73, 1, 22, 41, 104};
    EXPECT_EQ(std::vector<int>(rnd.begin(), rnd.begin() + 8), kStart);
    std::array<int, 128> count{};
    for (int v : rnd) {
        ++count[v];
    }
    EXPECT_EQ(count[127], 0);
    // 127 levels twice each make 254 samples, so with 256 samples exactly two levels must occur
    // three times.
    for (int v = 0; v < 127; ++v) {
        EXPECT_TRUE(count[v] == 2 || count[v] == 3) << "level " << v << " occurs " << count[v];
    }
    int longestRun = 1;
    for (int i = 1, run = 1; i < kLen; ++i) {
        // The run counts samples, not steps, and an equal or falling level restarts it at 1. Seven
        // rising samples in a row still pass.
        run = rnd[i] > rnd[i - 1] ? run + 1 : 1;
        longestRun = std::max(longestRun, run);
    }
    EXPECT_LT(longestRun, 8) << "a long rising run is a pattern";
}

TEST(WaveShapes, StabsaHasSevenTeeth) {
    const auto stab = levels(7);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        // The first tooth is one sample short, so later teeth start one sample before a multiple
        // of 40: tooth 1 covers 39 to 78, and tooth 6 covers 239 to 255, cut off by the end of the
        // row.
        const int first = k == 0 ? 0 : 40 * k - 1;
        const int last = k == 6 ? 255 : 40 * (k + 1) - 2;
        EXPECT_EQ(last - first + 1, k == 0 ? 39 : (k == 6 ? 17 : 40));
        EXPECT_EQ(stab[first], 102 - 16 * k);
        EXPECT_EQ(stab[last], k == 6 ? 16 : 126 - 16 * k);
        if (k > 0) {
            EXPECT_LT(stab[first], stab[first - 1]) << "each tooth starts with a drop";
        }
        for (int i = first + 1; i <= last; ++i) {
            const int rise = stab[i] - stab[i - 1];
            EXPECT_TRUE(rise == 0 || rise == 1) << "sample " << i;
            // Looking two samples back is valid only from the tooth's third sample; earlier it
            // would reach into the previous tooth, or before the row for tooth 0.
            if (i > first + 1) {
                EXPECT_FALSE(rise == 0 && stab[i - 1] == stab[i - 2]) << "stalls two samples at " << i;
            }
        }
    }
}

TEST(WaveShapes, RacecarPassesItsPoints) {
    const auto car = levels(8);
    struct Plateau { int first, last, level; };
    const Plateau kPlateaus[] = {{15, 22, 125}, {97, 108, 46}, {153, 155, 80}, {236, 242, 0}};
    EXPECT_EQ(car[0], 63);
    EXPECT_EQ(car[255], 49);
    EXPECT_EQ(*std::max_element(car.begin(), car.end()), 125);
    EXPECT_EQ(*std::min_element(car.begin(), car.end()), 0);
    for (const auto& p : kPlateaus) {
        SCOPED_TRACE(p.level);
        for (int i = p.first; i <= p.last; ++i) {
            EXPECT_EQ(car[i], p.level) << i;
        }
        // Different neighbours on both sides prove that the plateau has exactly the listed length.
        EXPECT_NE(car[p.first - 1], p.level);
        EXPECT_NE(car[p.last + 1], p.level);
    }
    // Monotone between the plateaus: a curve, not noise.
    const int kTurns[] = {0, 15, 22, 97, 108, 153, 155, 236, 242, 255};
    for (size_t t = 0; t + 1 < std::size(kTurns); ++t) {
        // The direction comes from the segment's two ends: 22 to 97 falls from 125 to 46 and gives
        // -1, while a plateau has equal ends and gives 0.
        const int dir = car[kTurns[t + 1]] > car[kTurns[t]] ? 1 : (car[kTurns[t + 1]] < car[kTurns[t]] ? -1 : 0);
        for (int i = kTurns[t] + 1; i <= kTurns[t + 1]; ++i) {
            if (dir == 0) {
                EXPECT_EQ(car[i], car[i - 1]) << i;
            } else {
                // Multiplying by the direction lets one comparison serve rising and falling
                // segments. Equal neighbours are allowed.
                EXPECT_GE((car[i] - car[i - 1]) * dir, 0) << i;
            }
        }
    }
}

TEST(WaveShapes, LevelsBecomeSamples) {
    struct Case { int32_t shape; int sample; int16_t value; };
    const Case kCases[] = {{0, 0, -512}, {0, 64, 31744}, {0, 192, -32768}};
    for (const auto& c : kCases) {
        std::array<int16_t, kLen> s{};
        ASSERT_TRUE(fillWaveShape(c.shape, s.data()));
        EXPECT_EQ(s[c.sample], c.value) << c.sample;
    }
    std::array<int16_t, kLen> squ{};
    ASSERT_TRUE(fillWaveShape(1, squ.data()));
    for (int i = 0; i < kLen; ++i) {
        EXPECT_EQ(squ[i], i < 128 ? 32256 : -32768) << i;
    }
    for (int32_t shape = 0; shape < kWaveShapes; ++shape) {
        std::array<int16_t, kLen> s{};
        ASSERT_TRUE(fillWaveShape(shape, s.data()));
        const auto row = levels(shape);
        for (int i = 0; i < kLen; ++i) {
            // Level 64 is the zero point, so level 63 gives -512. The range 0 to 127 maps to
            // -32768 to 32256, which fits int16_t.
            ASSERT_EQ(s[i], (row[i] - 64) * 512) << shape << ":" << i;
        }
    }
}

TEST(WaveShapes, RateFactors) {
    const float kFactors[] = {5.0f, 1.0f, 1.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f, 1.0f};
    for (int32_t shape = 0; shape < kWaveShapes; ++shape) {
        // Comparing bit patterns demands the exact float, with no tolerance.
        EXPECT_EQ(std::bit_cast<uint32_t>(waveShapeRateFactor(shape)), std::bit_cast<uint32_t>(kFactors[shape])) << shape;
    }
    // Shape numbers outside the table give a factor of 1, unlike the row functions, which reject
    // them.
    for (int32_t shape : {10, -1}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(waveShapeRateFactor(shape)), std::bit_cast<uint32_t>(1.0f)) << shape;
    }
}

TEST(WaveShapes, NumbersOutside0To9AreRejected) {
    for (int32_t shape : {10, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(shape);
        EXPECT_EQ(waveShapeLevels(shape), nullptr);
        std::array<int16_t, kLen> s;
        // A nonzero pattern reveals a rejected call that clears the buffer as well as one that
        // writes samples.
        s.fill(0x1234);
        EXPECT_FALSE(fillWaveShape(shape, s.data()));
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0x1234; })) << "wrote samples";
    }
}

}  // namespace
}  // namespace seqsynth
