#!/usr/bin/env python3
"""Generates engine/wave_shapes.cpp: the ten built-in wave shapes of oscillator B, 256 levels
0..127 each. Shapes 0-4 and 9 come from formulas; 5-8 are designed rows. Every row is checked
against the values the shapes are known by before anything is written.

Usage: scripts/gen_wave_shapes.py [output path]   (default: engine/wave_shapes.cpp)
"""

import math
import os
import sys

LENGTH = 256
NAMES = ["sin", "squ", "beat", "inv", "triphase", "ball", "rand1", "stabsa", "racecar", "chirp"]


def theta(i):
    return 2.0 * math.pi * i / LENGTH


def level_of(f):
    return math.floor(63.5 + 63.5 * f)


def rounded(x):
    """Round half up; Python's round() goes to even."""
    return math.floor(x + 0.5)


def shape_sin():
    row = [level_of(math.sin(theta(i))) for i in range(LENGTH)]
    row[64] = 126  # the crest is one level short of the formula
    return row


def shape_square():
    return [127] * 128 + [0] * 128


def shape_beat():
    return [level_of((math.sin(8 * theta(i)) + math.sin(9 * theta(i))) / 2.0) for i in range(LENGTH)]


def shape_inv():
    row = []
    for i in range(LENGTH):
        if i < 128:
            f = -min(1.0, 8.0 / (128 - i))
        else:
            f = 1.0 if i == 128 else min(1.0, 8.0 / (i - 128))
        row.append(level_of(f))
    return row


def shape_triphase():
    row = []
    for i in range(LENGTH):
        m = ((i + 1) // 7) % 3
        row.append(level_of(math.sin(theta(i) + 2.0 * math.pi * m / 3.0)))
    row[64] = 126
    return row


def shape_chirp():
    return [level_of(math.cos(theta(i) ** 2)) for i in range(LENGTH)]


# Ball: a drop from 127 to the floor at 16, then parabolic bounces between these floor contacts.
BALL_DROP_END = 16
BALL_REST_FROM = 226
BALL_ARCS = [  # (last floor sample before the arc, first floor sample after it, crest level)
    (16, 44, 91), (44, 69, 73), (69, 91, 58), (91, 110, 44), (110, 126, 32), (127, 142, 27),
    (142, 155, 19), (155, 166, 15), (167, 178, 13), (178, 187, 10), (188, 197, 8),
    (197, 204, 6), (205, 212, 5), (212, 217, 3), (218, 223, 2), (223, 226, 1),
]


def shape_ball():
    row = [0] * LENGTH
    for i in range(BALL_DROP_END):
        row[i] = math.floor(127.0 * (1.0 - (i / BALL_DROP_END) ** 2))
    for a, b, crest in BALL_ARCS:
        # Scaled so the highest sample of the arc is the crest, and no inner sample touches 0.
        top = max((j - a) * (b - j) for j in range(a + 1, b))
        for j in range(a + 1, b):
            row[j] = max(1, rounded(crest * (j - a) * (b - j) / top))
    return row


RAND_PREFIX = [46, 114, 44, 73, 1, 22, 41, 104]
RAND_EXTRA = [37, 90]  # 256 = 2 * 127 + 2: these two levels occur three times


def shape_rand():
    pool = [lvl for lvl in range(127) for _ in range(2)] + RAND_EXTRA
    for lvl in RAND_PREFIX:
        pool.remove(lvl)
    state = 0x5EED1234
    while True:
        rest = list(pool)
        for i in range(len(rest) - 1, 0, -1):  # Fisher-Yates with a 32-bit xorshift
            state ^= (state << 13) & 0xFFFFFFFF
            state ^= state >> 17
            state ^= (state << 5) & 0xFFFFFFFF
            j = state % (i + 1)
            rest[i], rest[j] = rest[j], rest[i]
        row = RAND_PREFIX + rest
        if all(row[i] != row[i + 1] for i in range(LENGTH - 1)):
            return row


# Stabsa: tooth k starts at sample 40k - 1 (0 for k = 0) and at level 102 - 16k, climbing 24
# levels over a full tooth of 40 samples; the first tooth has 39, the last is cut at 255.
STAB_TEETH = 7
STAB_CLIMB = 24


def stab_start(k):
    return 0 if k == 0 else 40 * k - 1


def shape_stabsa():
    row = [0] * LENGTH
    for k in range(STAB_TEETH):
        start = stab_start(k)
        end = LENGTH - 1 if k == STAB_TEETH - 1 else stab_start(k + 1) - 1
        steps = 38 if k == 0 else 39  # steps of a whole tooth; the cut last tooth keeps the pace
        for j in range(end - start + 1):
            # Rounded with integers only: floor((2 * j * climb + steps) / (2 * steps)).
            row[start + j] = 102 - 16 * k + (2 * j * STAB_CLIMB + steps) // (2 * steps)
    return row


# Racecar: plateaus joined by smooth segments. Each plateau is (first, last, level).
RACE_PLATEAUS = [(15, 22, 125), (97, 108, 46), (153, 155, 80), (236, 242, 0)]


def between(x, lo, hi):
    """Inside a joining segment the level stays strictly between its plateaus."""
    return min(max(x, min(lo, hi) + 1), max(lo, hi) - 1)


def sigmoid_rise(k, centre):
    g = lambda u: math.tanh(k * (u - centre))
    return lambda u: (g(u) - g(0.0)) / (g(1.0) - g(0.0))


def fit_final_climb(length, at_255, at_256, height):
    """A tanh step from 0 (sample 242) to 125 (sample 271 = 15 of the next cycle), as steep as
    it must be to pass 49 at sample 255 and 63 at sample 256 (= sample 0)."""
    for k10 in range(10, 200):
        k = k10 / 10.0
        for c1000 in range(300, 700):
            s = sigmoid_rise(k, c1000 / 1000.0)
            if (rounded(height * s(at_255 / length)) == 49
                    and rounded(height * s(at_256 / length)) == 63):
                return s
    raise SystemExit("no climb fits")


def shape_racecar():
    row = [None] * LENGTH
    for first, last, lvl in RACE_PLATEAUS:
        for i in range(first, last + 1):
            row[i] = lvl
    for (_, a_end, a_lvl), (b_start, _, b_lvl) in zip(RACE_PLATEAUS, RACE_PLATEAUS[1:]):
        n = b_start - a_end
        for j in range(1, n):
            # Half linear, half raised cosine: smooth, yet leaving each plateau at a visible slope.
            t = j / n
            s = (t + (1.0 - math.cos(math.pi * t)) / 2.0) / 2.0
            row[a_end + j] = between(rounded(a_lvl + (b_lvl - a_lvl) * s), a_lvl, b_lvl)
    # The climb wraps from the floor at 242 round to the top plateau at 15.
    floor_end, top_start, top = 242, LENGTH + 15, 125
    n = top_start - floor_end
    s = fit_final_climb(n, 255 - floor_end, 256 - floor_end, top)
    for j in range(1, n):
        i = (floor_end + j) % LENGTH
        row[i] = between(rounded(top * s(j / n)), 0, top)
    return row


def check(shapes):
    def expect(cond, what):
        if not cond:
            raise SystemExit("check failed: " + what)

    for n, row in enumerate(shapes):
        expect(len(row) == LENGTH, f"shape {n} length")
        expect(all(0 <= v <= 127 for v in row), f"shape {n} range")
    telling = {
        0: {0: 63, 1: 65, 64: 126, 128: 63, 192: 0},
        2: {0: 63, 1: 76, 2: 89, 3: 100},
        3: {0: 59, 119: 7, 120: 0, 137: 119, 255: 67},
        4: {5: 71, 6: 113, 12: 106, 13: 1, 64: 126},
        9: {0: 127, 17: 126, 18: 125, 71: 0},
    }
    for n, values in telling.items():
        for i, v in values.items():
            expect(shapes[n][i] == v, f"shape {n} sample {i} is {shapes[n][i]}, not {v}")
    expect(shapes[1] == [127] * 128 + [0] * 128, "square")
    expect(all(v == 127 for v in shapes[3][128:137]), "inv top run")

    ball = shapes[5]
    floor = [i for i in range(BALL_REST_FROM) if ball[i] == 0]
    contacts = sorted({BALL_DROP_END} | {a for a, _, _ in BALL_ARCS} | {b for _, b, _ in BALL_ARCS}
                      | {126, 127, 166, 167, 187, 188, 204, 205, 217, 218})
    expect(ball[0] == 127, "ball start")
    expect(floor == [c for c in contacts if c < BALL_REST_FROM], f"ball floor {floor}")
    expect(all(v == 0 for v in ball[BALL_REST_FROM:]), "ball rest")
    crests = [max(ball[a + 1:b]) for a, b, _ in BALL_ARCS]
    expect(crests == [91, 73, 58, 44, 32, 27, 19, 15, 13, 10, 8, 6, 5, 3, 2, 1], f"ball crests {crests}")

    rand = shapes[6]
    expect(rand[:8] == RAND_PREFIX, "rand prefix")
    expect(127 not in rand, "rand has 127")
    expect(all(rand.count(v) in (2, 3) for v in range(127)), "rand spread")

    stab = shapes[7]
    for k in range(STAB_TEETH):
        start = stab_start(k)
        end = LENGTH - 1 if k == STAB_TEETH - 1 else stab_start(k + 1) - 1
        tooth = stab[start:end + 1]
        expect(tooth[0] == 102 - 16 * k, f"tooth {k} start")
        expect(tooth[-1] == (16 if k == STAB_TEETH - 1 else 126 - 16 * k), f"tooth {k} end")
        rises = [b - a for a, b in zip(tooth, tooth[1:])]
        expect(all(r in (0, 1) for r in rises), f"tooth {k} steps")
        expect(all(a + b > 0 for a, b in zip(rises, rises[1:])), f"tooth {k} stalls")

    race = shapes[8]
    expect(race[0] == 63 and race[255] == 49, "racecar ends")
    for first, last, lvl in RACE_PLATEAUS:
        expect(all(v == lvl for v in race[first:last + 1]), f"racecar plateau {lvl}")
        expect(race[first - 1] != lvl and race[last + 1] != lvl, f"racecar plateau {lvl} width")
    expect(max(race) == 125 and min(race) == 0, "racecar extremes")


def write(shapes, path):
    lines = [
        "// Generated by scripts/gen_wave_shapes.py; do not edit. Oscillator B's ten built-in shapes,",
        "// 256 levels 0..127 each, in wave-menu order.",
        "#include <cstdint>",
        "",
        '#include "engine/constants.h"',
        "",
        "namespace seqsynth {",
        "",
        "extern const uint8_t kWaveShapeLevels[kWaveShapes][kWaveShapeLength];",
        "",
        "const uint8_t kWaveShapeLevels[kWaveShapes][kWaveShapeLength] = {",
    ]
    for n, row in enumerate(shapes):
        lines.append(f"    // {n}: {NAMES[n]}")
        lines.append("    {")
        for i in range(0, LENGTH, 16):
            lines.append("        " + ", ".join(f"{v:3d}" for v in row[i:i + 16]) + ",")
        lines.append("    },")
    lines += ["};", "", "}  // namespace seqsynth", ""]
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    shapes = [shape_sin(), shape_square(), shape_beat(), shape_inv(), shape_triphase(),
              shape_ball(), shape_rand(), shape_stabsa(), shape_racecar(), shape_chirp()]
    check(shapes)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "engine", "wave_shapes.cpp")
    write(shapes, path)


if __name__ == "__main__":
    main()
