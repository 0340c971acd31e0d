// Automation as hosts send it, and as hostile hosts send it: dense random writes, every float
// class on every index, program changes and renames between blocks.
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using vsthost::VstPlugin;

// Zero passes, since its class is FP_ZERO; NaN, the infinities and subnormals of either sign fail.
bool healthy(float x) {
    return std::isfinite(x) && std::fpclassify(x) != FP_SUBNORMAL;
}

// Writes reach the renderer at block starts: a block cut into pieces with no write between them
// sounds as the uncut block, whatever was written before it.
TEST(Automation, RandomValuesEvery32SamplesAreHandedOverAtBlockStarts) {
    constexpr int32_t kSub = 32;
    // The divisions run left to right on integers, so at kScale 1 a run covers about kEngineRate
    // samples, and a larger kScale shortens it in proportion.
    const int32_t kBlocks = kEngineRate / kSub / kScale;
    long writes = 0, blocks = 0;
    for (uint32_t seed : {3001u, 3002u, 3003u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // All three instances get the same input. The first two also get the same writes and
        // differ only in how their blocks are cut; the third gets no writes.
        auto whole = loadSynth();
        auto pieces = loadSynth();
        auto untouched = loadSynth();
        const std::vector<float> in = inputSignal(static_cast<size_t>(kSub) * kBlocks, seed);
        std::vector<float> outWhole(in.size()), outPieces(in.size()), outUntouched(in.size());
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int32_t block = 0; block < kBlocks; ++block) {
            // One generator drives the writes, their values and the cuts below, so adding or
            // moving a draw changes everything that follows for the same seed.
            const int changes = static_cast<int>(rng() % 4);
            for (int c = 0; c < changes; ++c) {
                // Now and then the reset command and the unstored index, as editors send them.
                const uint32_t r = rng() % 100;
                // Of the 100 values of r, 0 picks the reset index, 1 picks index 62, 2 changes the
                // program, and 3 to 99 pick a stored parameter. Program changes skip the write
                // counter.
                if (r == 2) {  // a program change, which replays the whole program at once
                    const int32_t program = static_cast<int32_t>(rng() % kPrograms);
                    whole->setProgram(program);
                    pieces->setProgram(program);
                    continue;
                }
                const int32_t index = r == 0 ? kResetIndex : r == 1 ? 62 : static_cast<int32_t>(rng() % kStoredParams);
                // Drawn once and sent to both instances; a draw for each would make their sounds
                // differ for a reason unrelated to the cuts.
                const float value = unit(rng);
                whole->setParameter(index, value);
                pieces->setParameter(index, value);
                ++writes;
            }
            const size_t at = static_cast<size_t>(block) * kSub;
            renderInto(*whole, in.data() + at, outWhole.data() + at, kSub);
            renderInto(*untouched, in.data() + at, outUntouched.data() + at, kSub);
            int32_t done = 0;
            while (done < kSub) {
                // A draw of 0 gives an empty render call, which must not disturb the sound either.
                // Draws of 15, 0 and 19 give pieces of 15, 0 and min(17, 19) = 17, which complete
                // the 32 samples.
                const int32_t n = std::min<int32_t>(kSub - done, static_cast<int32_t>(rng() % 20));
                renderInto(*pieces, in.data() + at + done, outPieces.data() + at + done, n);
                done += n;
            }
            ++blocks;
        }
        const long diff = firstDifference(outPieces, outWhole);
        EXPECT_EQ(diff, -1) << "first difference at sample " << diff << " (block " << diff / kSub << ")";
        // Without this the comparison above could pass emptily: a plug-in that ignored every write
        // would also sound the same cut or uncut.
        EXPECT_NE(firstDifference(outWhole, outUntouched), -1) << "the automation was heard";
        // Only the uncut output is examined, because the cut one has already been compared with
        // it.
        for (size_t i = 0; i < outWhole.size(); ++i) {
            ASSERT_TRUE(healthy(outWhole[i])) << "sample " << i << " = " << outWhole[i];
        }
    }
    summary("automated 32-sample blocks", blocks);
    summary("automation writes", writes);
}

// Builds the float from its exact bit pattern, which is how a chosen NaN payload can be given.
float fromBits(uint32_t b) {
    return std::bit_cast<float>(b);
}

// The writes go to the program that is current after loading, as no program change is made until
// they are finished. The other programs are then played on the same instance, so damage that
// outlives the writes or leaks between programs would be heard.
TEST(Automation, EveryFloatClassOnEveryIndexThenAnUntouchedProgramSoundsAgain) {
    // Besides the special classes, the list holds close neighbours of likely thresholds:
    // 0.50000006f is the next float above 0.5, and the nextafter calls give the floats on either
    // side of 1.
    const float values[] = {
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        fromBits(0x7f800001u),  // signalling NaN
        fromBits(0xffc00123u),  // negative NaN with a payload
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        1e30f, -1e30f, 4194304.5f, 65536.0f, 2.0f, -1.0f, -0.5f, -0.0f, 0.0f,
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min() / 2.0f,
        std::numeric_limits<float>::min(),
        1e-7f, 0.0999999f, 0.1f, 0.5f, 0.50000006f,
        std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(1.0f, 2.0f),
    };
    std::vector<int32_t> indices = {INT_MIN, -650, -1, 62, 63, 64, 649, kResetIndex, 651, 1000, INT_MAX};
    for (int32_t i = 0; i < kStoredParams; ++i) indices.push_back(i);
    const float hostile[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1e30f,
                             std::numeric_limits<float>::denorm_min(), 0.5f};

    constexpr uint32_t kSeed = 3201;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 rng(kSeed);
    auto p = loadSynth();
    std::vector<float> out(512);
    std::vector<float> in(512);
    long cases = 0;
    // Each value on each index in turn, then the pairs again in a shuffled order so that hostile
    // values meet each other; the host input is hostile too, and now and then it is listened to.
    std::vector<std::pair<int32_t, float>> pairs;
    for (float v : values)
        for (int32_t index : indices) pairs.emplace_back(index, v);
    // Marks where the ordered pass ends and the shuffled copy begins.
    const size_t ordered = pairs.size();
    std::vector<std::pair<int32_t, float>> shuffled = pairs;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    pairs.insert(pairs.end(), shuffled.begin(), shuffled.end());
    const size_t stride = static_cast<size_t>(kScale);
    // The ordered pass visits each pair whatever the scale; only the shuffled pass is thinned.
    // With kScale 4 it visits ordered, ordered + 4, ordered + 8 and so on.
    for (size_t k = 0; k < pairs.size(); k += (k < ordered ? 1 : stride)) {
        const auto [index, v] = pairs[k];
        p->setParameter(index, v);
        // The result is dropped, as no particular value is expected after a hostile write; the
        // call only has to return.
        p->getParameter(index);
        EXPECT_FALSE(p->probeString(vst2::effGetParamDisplay, index, 9).overrun) << index << " <- " << v;
        ++cases;
        if (k % 7 == 0) {
            for (auto& x : in) x = hostile[rng() % std::size(hostile)];
            // The length is 0 to 511, within both buffers. The output is not checked here, as the
            // verdict comes from the programs rendered below.
            renderInto(*p, in.data(), out.data(), static_cast<int32_t>(rng() % 512));
        }
    }
    // Starts at 1 to leave out program 0, which is taken to have received the writes.
    for (int32_t program = 1; program < kPrograms; ++program) {
        SCOPED_TRACE(testing::Message() << "program " << program);
        p->setProgram(program);
        p->setParameter(kResetIndex, 0.0f);
        // The input is silent, so what is heard has to come from the plug-in itself.
        const std::vector<float> clean(kEngineRate / 2, 0.0f);
        const std::vector<float> sound = renderBlocks(*p, clean, [] { return 512; });
        // Counted first, so that a broken render reports one failure per program instead of one
        // per sample.
        size_t bad = 0;
        for (float x : sound) bad += std::isfinite(x) ? 0 : 1;
        EXPECT_EQ(bad, 0u);
        EXPECT_GT(peak(sound), 0.01f) << "the untouched program is audible again";
        // A constant output could be loud enough for the peak check, so the sound must also vary.
        EXPECT_NE(*std::min_element(sound.begin(), sound.end()), *std::max_element(sound.begin(), sound.end()));
    }
    summary("index/value writes of every float class", cases);
}

// The name each program shows, from what was stored in it.
std::string shown(const std::string& stored, int32_t program) {
    // Only the exact text "Init" gains a number: in program 2 it shows as "Init 3", while "init",
    // an empty name or a stored "Init 3" shows unchanged.
    return stored == "Init" ? "Init " + std::to_string(program + 1) : stored;
}

// Random actions run against a model kept in the test: the parameter values, the names and the
// current program. Each action is followed by a render, so the state must also survive processing.
TEST(Automation, ProgramChangesAndRenamesWhileProcessingKeepEachProgramsOwn) {
    constexpr uint32_t kSeed = 3301;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto p = loadSynth();
    // What each program holds, as the plug-in reported right after each write.
    std::vector<std::vector<float>> model(kPrograms);
    for (int32_t n = 0; n < kPrograms; ++n) {
        p->setProgram(n);
        for (int32_t i = 0; i < kStoredParams; ++i) model[n].push_back(p->getParameter(i));
    }
    p->setProgram(0);
    std::vector<std::string> names(kPrograms, "Init");
    int32_t current = 0;
    std::vector<float> in(600, 0.0f), out(600);
    long actions = 0;
    const int kActions = 4000 / kScale;
    for (int step = 0; step < kActions; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // The ranges give 30% program changes, 3% invalid program numbers, 22% renames, 25%
        // parameter writes and 20% name reads.
        const uint32_t a = rng() % 100;
        if (a < 30) {
            const int32_t n = static_cast<int32_t>(rng() % kPrograms);
            p->setProgram(n);
            current = n;
            for (int32_t i = 0; i < kStoredParams; ++i) {
                // Compared exactly, with no tolerance, since the model holds what the plug-in
                // itself reported.
                ASSERT_EQ(bits(p->getParameter(i)), bits(model[n][i])) << "program " << n << " index " << i;
            }
        } else if (a < 33) {
            // Numbers outside the bank change nothing.
            const intptr_t wild[] = {-1, 16, 17, 650, INT_MAX, INT_MIN};
            p->dispatch(vst2::effSetProgram, 0, wild[rng() % std::size(wild)]);
            ASSERT_EQ(p->program(), current);
        } else if (a < 55) {
            std::string name;
            const size_t length = rng() % 41;
            const char* fixed[] = {"Init", "init", "Init 3", ""};
            if (rng() % 4 == 0) {
                name = fixed[rng() % 4];
            } else {
                // Bytes run from 1 to 255. A zero would end the C string early, and the model
                // would then expect more text than was sent.
                for (size_t k = 0; k < length; ++k) name.push_back(static_cast<char>(1 + rng() % 255));
            }
            // The call takes a writable pointer, so it gets a copy and the model is taken from the
            // original.
            std::string buffer = name;
            p->dispatch(vst2::effSetProgramName, 0, 0, buffer.data());
            // A name keeps at most 23 characters, which with the terminator fill the 24 bytes
            // probed below; a name of 40 is cut to its first 23.
            names[current] = name.substr(0, 23);
        } else if (a < 80) {
            const int32_t i = static_cast<int32_t>(rng() % kStoredParams);
            p->setParameter(i, unit(rng));
            // Read back rather than copied from the value written, so the model follows any
            // conversion the plug-in makes.
            model[current][i] = p->getParameter(i);
        } else {
            const auto probe = p->probeString(vst2::effGetProgramName, 0, 24);
            ASSERT_FALSE(probe.overrun);
            ASSERT_TRUE(probe.terminated);
            ASSERT_EQ(probe.text, shown(names[current], current)) << "program " << current;
        }
        // Whatever the action was, only a valid program change may move the current program.
        ASSERT_EQ(p->program(), current);
        const int32_t n = static_cast<int32_t>(rng() % 600);
        renderInto(*p, in.data(), out.data(), n);
        for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(healthy(out[i])) << "sample " << i << " = " << out[i];
        ++actions;
    }
    // Every program still shows its own last name.
    for (int32_t n = 0; n < kPrograms; ++n) {
        // Catches a rename that reached another program's name, even where no random read happened
        // to look at it.
        p->setProgram(n);
        EXPECT_EQ(p->programName(), shown(names[n], n)) << "program " << n;
    }
    summary("program changes, renames, writes and reads between blocks", actions);
}

}  // namespace
