// Saving and restoring as hosts do it for a plug-in without chunks: every parameter and name of
// every program read out of one instance and written into a fresh one; the two then sound alike.
#include <numeric>
#include <string>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using vsthost::VstPlugin;

struct SavedProgram {
    std::vector<float> values;  // getParameter 0..62
    std::string name;
};

struct Saved {
    int32_t current = 0;
    std::vector<SavedProgram> programs;
};

Saved save(VstPlugin& p) {
    Saved s;
    s.current = p.program();
    for (int32_t n = 0; n < kPrograms; ++n) {
        p.setProgram(n);
        SavedProgram program;
        for (int32_t i = 0; i < kAnnouncedParams; ++i) program.values.push_back(p.getParameter(i));
        program.name = p.programName();
        s.programs.push_back(program);
    }
    p.setProgram(s.current);
    return s;
}

void restore(VstPlugin& p, const Saved& s, const std::vector<int32_t>& order) {
    for (int32_t n = 0; n < kPrograms; ++n) {
        p.setProgram(n);
        for (int32_t i : order) p.setParameter(i, s.programs[n].values[i]);
        std::string name = s.programs[n].name;
        p.dispatch(vst2::effSetProgramName, 0, 0, name.data());
    }
    p.setProgram(s.current);
}

TEST(State, ParametersAndNamesCarryAnInstanceIntoAFreshOne) {
    long programs = 0;
    for (uint32_t seed : {6001u, 6002u, 6003u, 6004u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto original = loadSynth();
        // Most programs edited, a few left as they came; names of every kind.
        for (int32_t n = 0; n < kPrograms; ++n) {
            original->setProgram(n);
            if (rng() % 4) applySettings(*original, randomSettings(rng));
            const uint32_t naming = rng() % 5;
            std::string name = naming == 0   ? "Init"
                               : naming == 1 ? "Bass " + std::to_string(n)
                               : naming == 2 ? std::string(30, static_cast<char>('a' + n))
                               : naming == 3 ? ""
                                             : "";
            if (naming != 4) original->dispatch(vst2::effSetProgramName, 0, 0, name.data());
        }
        original->setProgram(static_cast<int32_t>(rng() % kPrograms));
        const Saved saved = save(*original);

        // Hosts write in index order, backwards, or in an order of their own.
        std::vector<int32_t> order(kAnnouncedParams);
        std::iota(order.begin(), order.end(), 0);
        if (seed % 3 == 1) std::reverse(order.begin(), order.end());
        if (seed % 3 == 2) std::shuffle(order.begin(), order.end(), rng);
        auto copy = loadSynth();
        restore(*copy, saved, order);

        const std::vector<float> in = inputSignal(2 * kEngineRate, seed);
        const std::vector<float> a = renderBlocks(*original, in, [] { return 512; });
        const std::vector<float> b = renderBlocks(*copy, in, [] { return 512; });
        EXPECT_EQ(firstDifference(a, b), -1);
        EXPECT_GT(peak(a), 0.0f);
        // What a host reads back from the copy is what it wrote.
        const Saved again = save(*copy);
        EXPECT_EQ(again.current, saved.current);
        for (int32_t n = 0; n < kPrograms; ++n) {
            EXPECT_EQ(again.programs[n].name, saved.programs[n].name) << "program " << n;
            for (int32_t i = 0; i < kAnnouncedParams; ++i) {
                EXPECT_EQ(bits(again.programs[n].values[i]), bits(saved.programs[n].values[i]))
                    << "program " << n << " index " << i;
            }
            ++programs;
        }
        // Every fifth program of the two sounds alike as well, each from a reset.
        for (int32_t n = 0; n < kPrograms; n += 5) {
            SCOPED_TRACE(testing::Message() << "program " << n);
            for (auto* p : {original.get(), copy.get()}) {
                p->setProgram(n);
                p->setParameter(kResetIndex, 0.0f);
            }
            const std::vector<float> short_in(kEngineRate / 2, 0.0f);
            EXPECT_EQ(firstDifference(renderBlocks(*original, short_in, [] { return 512; }),
                                      renderBlocks(*copy, short_in, [] { return 512; })),
                      -1);
        }
    }
    summary("programs carried over", programs);
}

}  // namespace
