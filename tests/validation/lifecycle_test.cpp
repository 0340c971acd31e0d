// Loading, closing and running several instances: nothing survives an instance, nothing is
// shared between live ones.
#include <climits>
#include <string>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using vsthost::VstPlugin;

constexpr int32_t kFrames = 2048;

// Everything a user could do to an instance that a leak into process-wide state would carry on.
void dirty(VstPlugin& p, std::mt19937& rng, const std::string& wave) {
    applySettings(p, randomSettings(rng));
    p.setProgram(static_cast<int32_t>(rng() % kPrograms));
    std::string name = "dirty " + std::to_string(rng() % 1000);
    p.dispatch(vst2::effSetProgramName, 0, 0, name.data());
    EXPECT_EQ(p.loadWave(wave), 1);
    p.setParameter(kResetIndex, 0.0f);
}

TEST(Lifecycle, OpenAndClose50TimesGivesAFreshInstanceEachTime) {
    constexpr uint32_t kSeed = 1001;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    TempDir dir;
    const std::string wave = writeWave(dir.path(), "w.wav", 3000, kSeed);
    std::mt19937 rng(kSeed);
    const std::vector<float> in = inputSignal(kFrames, kSeed);
    std::vector<float> first;
    int cycles = 0;
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(testing::Message() << "instance " << i);
        VstPlugin p;
        ASSERT_TRUE(p.load(SEQSYNTH_SO)) << p.error();
        EXPECT_EQ(p.effect()->magic, vst2::kEffectMagic);
        EXPECT_EQ(p.numParams(), kAnnouncedParams);
        EXPECT_EQ(p.numPrograms(), kPrograms);
        EXPECT_EQ(p.program(), 0);
        EXPECT_EQ(p.programName(), "Init 1");
        // Some hosts never resume before rendering; the plug-in must not care.
        if (i % 3 != 0) p.start(i % 2 ? 48000.0 : 44100.0, 256);
        std::vector<float> out(kFrames);
        renderInto(p, in.data(), out.data(), kFrames);
        if (i == 0) {
            first = out;
            EXPECT_GT(peak(first), 0.01f) << "the default program is audible";
        } else {
            ASSERT_EQ(firstDifference(out, first), -1) << "an earlier instance left something behind";
        }
        dirty(p, rng, wave);
        // Half the instances go while running, half after a suspend; close() is idempotent.
        if (i % 2) p.suspend();
        p.close();
        ++cycles;
    }
    summary("open/close cycles", cycles);
}

TEST(Lifecycle, InstancesInOneProcessDoNotShareState) {
    constexpr uint32_t kSeed = 1002;
    SCOPED_TRACE(testing::Message() << "seed " << kSeed);
    constexpr int kBlocks = 24;
    constexpr int32_t kBlock = 1024;
    TempDir dir;
    const std::string wave = writeWave(dir.path(), "other.wav", 5000, kSeed);
    const std::vector<float> in = inputSignal(kBlock * kBlocks, kSeed);

    // What an untouched instance renders, before any other exists.
    std::vector<float> golden;
    {
        auto alone = loadSynth();
        golden = renderBlocks(*alone, in, [] { return kBlock; });
    }

    auto a = loadSynth();
    auto b = loadSynth();
    auto c = loadSynth();
    std::vector<float> outA(in.size()), outB(in.size()), outC(in.size());
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int changes = 0;
    for (int block = 0; block < kBlocks; ++block) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        // One kind of change to A per block, in turn.
        switch (block % 8) {
        case 0:
        case 7:
            for (int32_t i = 0; i < kStoredParams; ++i) a->setParameter(i, unit(rng));
            break;
        case 1: a->setProgram(static_cast<int32_t>(1 + rng() % 15)); break;
        case 2: {
            std::string name = "only A";
            a->dispatch(vst2::effSetProgramName, 0, 0, name.data());
            break;
        }
        case 3: EXPECT_EQ(a->loadWave(wave), 1); break;
        case 4: a->setParameter(kResetIndex, 0.0f); break;
        case 5: a->setParameter(61, static_cast<float>(rng() % 10) / 100.0f); break;
        case 6: a->setParameter(59, 0.0f); break;  // A follows the host's input
        }
        ++changes;
        const size_t at = static_cast<size_t>(block) * kBlock;
        renderInto(*a, in.data() + at, outA.data() + at, kBlock);
        renderInto(*b, in.data() + at, outB.data() + at, kBlock);
        renderInto(*c, in.data() + at, outC.data() + at, kBlock);
        if (block == kBlocks / 2) a.reset();  // A goes away while the others play on
        if (!a) a = loadSynth();
    }
    EXPECT_EQ(firstDifference(outB, golden), -1);
    EXPECT_EQ(firstDifference(outC, golden), -1);
    EXPECT_NE(firstDifference(outA, golden), -1) << "the changes to A were heard in A";
    // Nothing of A's reached B's parameters or names.
    auto fresh = loadSynth();
    for (int32_t i = 0; i < kAnnouncedParams; ++i)
        EXPECT_EQ(bits(b->getParameter(i)), bits(fresh->getParameter(i))) << "index " << i;
    EXPECT_EQ(b->program(), 0);
    for (int32_t n = 0; n < kPrograms; ++n) {
        b->setProgram(n);
        EXPECT_EQ(b->programName(), "Init " + std::to_string(n + 1));
    }
    summary("changes to one of three instances", changes);
}

}  // namespace
