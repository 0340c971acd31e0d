// seqsynth.so as a host sees it: loaded with dlopen and driven through the record only.
#include <dlfcn.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/vst_loader.h"
#include "tests/support/test_helpers.h"

namespace {

using vsthost::VstPlugin;

// Checks the built plug-in's contract with a host: its announced record, exported symbols,
// parameter texts and writes, program bank and rendered samples. Except for the export and refusal
// tests, each test takes fresh instances from loadSynth, so no test sees another's writes. A
// failed load is recorded there but does not stop the test. Values go in through setParameter and
// come back through getParameter, displays or audio, and bits compares stored floats exactly.
// literalFold recomputes what the comb op parameters, 20 to 29, should hold after a write.
std::unique_ptr<VstPlugin> loadSynth() {
    auto plugin = std::make_unique<VstPlugin>();
    EXPECT_TRUE(plugin->load(SEQSYNTH_SO)) << plugin->error();
    return plugin;
}

using testsupport::bits;

TEST(PluginRecord, AnnouncesWhatHostsNeed) {
    auto p = loadSynth();
    // loadSynth only records a failed load, so the test has to stop here before it reads through
    // the record.
    ASSERT_TRUE(p->loaded());
    vst2::AEffect* e = p->effect();
    EXPECT_EQ(e->magic, vst2::kEffectMagic);
    EXPECT_EQ(e->uniqueID, 0x41446C45);
    EXPECT_EQ(e->numPrograms, 16);
    EXPECT_EQ(e->numParams, 63);
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 1);
    EXPECT_EQ(e->version, 1);
    // The flags are compared as a whole, so an extra flag fails just like a missing one. The
    // editor flag is expected only in builds that define SEQSYNTH_HAS_EDITOR.
    int32_t expectedFlags = vst2::effFlagsCanReplacing;
#ifdef SEQSYNTH_HAS_EDITOR
    expectedFlags |= vst2::effFlagsHasEditor;
#endif
    EXPECT_EQ(e->flags, expectedFlags);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_EQ(p->dispatch(vst2::effGetVstVersion), 2100);
    EXPECT_EQ(p->dispatch(vst2::effGetPlugCategory), vst2::kPlugCategUnknown);
    EXPECT_EQ(p->dispatch(vst2::effCanBeAutomated, 5), 1);
    // 62 is the last announced index. It answers as automatable although a write to it stores
    // nothing.
    EXPECT_EQ(p->dispatch(vst2::effCanBeAutomated, 62), 1);
    char feature[] = "receiveVstEvents";
    // In VST 2 an answer of 0 to effCanDo means "don't know"; a firm no would be -1.
    EXPECT_EQ(p->dispatch(vst2::effCanDo, 0, 0, feature), 0);
    void* chunk = nullptr;
    // The answer to effGetChunk is the chunk's size in bytes, so 0 means that no state block is
    // offered.
    EXPECT_EQ(p->dispatch(vst2::effGetChunk, 0, 0, &chunk), 0);
    EXPECT_EQ(p->program(), 0);
}

TEST(PluginRecord, ExportsOnlyTheTwoEntryPoints) {
    // RTLD_NOW resolves every symbol during dlopen, so an unresolved function fails here and not
    // at its first call. RTLD_LOCAL keeps the plug-in's symbols out of the lookups of libraries
    // loaded later.
    void* lib = dlopen(SEQSYNTH_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    void* pluginMain = dlsym(lib, "VSTPluginMain");
    void* plainMain = dlsym(lib, "main");
    EXPECT_NE(pluginMain, nullptr);
    EXPECT_NE(plainMain, nullptr);
    Dl_info info{};
    // dladdr returns 0 on failure and otherwise names the file that holds the address. A non-null
    // main is not proof enough, since the test program has a main too.
    ASSERT_NE(dladdr(plainMain, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("seqsynth.so"), std::string::npos)
        << "main must come from the plug-in, not the test program";
    // These are the mangled names of SeqSynth::setParameter(int, float) and of the AudioEffect
    // destructor. Both must stay hidden, because an exported C++ name could bind to the same name
    // in another plug-in of the process.
    EXPECT_EQ(dlsym(lib, "_ZN8SeqSynth12setParameterEif"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN11AudioEffectD2Ev"), nullptr);
    dlclose(lib);
}

TEST(PluginRecord, RefusesAHostAnsweringVersionZero) {
    VstPlugin p;
    // The version has to be set before load, because the entry point asks for it while load is
    // running.
    p.host().version = 0;
    EXPECT_FALSE(p.load(SEQSYNTH_SO));
    EXPECT_FALSE(p.loaded());
    // The version request came with no record, as it must from inside the entry point.
    const auto calls = p.host().calls();
    // Calling front on an empty list is undefined, so the test stops here if the plug-in never
    // called the host.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().opcode, vst2::audioMasterVersion);
    EXPECT_TRUE(calls.front().effectNull);
}

// The blanks in name and label are part of the expected text, because both are compared as whole
// strings.
struct NameCase {
    int32_t index;
    const char* name;
    const char* label;
};

// Every announced index, blanks included.
const NameCase kNames[] = {
    {0, "NoteA #0", "notes  "},   {5, "NoteA #5", "notes  "},   {9, "NoteA #9", "notes  "},
    {10, "NoteB #0", "notes  "},  {12, "NoteB #2", "notes  "},  {19, "NoteB #9", "notes  "},
    {20, "Comby #0", "comb op"},  {27, "Comby #7", "comb op"},  {29, "Comby #9", "comb op"},
    {30, "SeqALen ", "  notes "}, {31, "SeqBLen ", "  notes "}, {32, "SeqCLen ", "  notes "},
    {33, "SeqAClks", "  clocks"}, {34, "SeqBClks", "  clocks"}, {35, "SeqCClks", "  clocks"},
    {36, "SeqAPW ", "  %   "},    {37, "SeqBPW ", "  %   "},    {38, "SeqAPm ", "  %   "},
    {39, "SeqBPm ", "  %   "},    {40, "SeqASqSa", "  %   "},   {41, "SeqBSqSa", "  %   "},
    {42, "Volume  ", "   %    "}, {43, "AVolume ", "   %    "}, {44, "BVolume ", "   %    "},
    {45, "SeqAFrMu", "  %   "},   {46, "SeqBFrMu", "  %   "},   {47, "SeqSync ", "  %   "},
    {48, "   BPM  ", "  %   "},   {49, "Arp #0", "arpy op"},    {51, "Arp #2", "arpy op"},
    {54, "Arp #5", "arpy op"},    {55, "Arp Per ", "  %   "},   {56, "Arp Len ", "  notes "},
    {57, "Arp Rate", "  %   "},   {58, "ArpOnOff", "  %   "},   {59, "OSCA Src", "  %   "},
    {60, "Measures", "  %   "},   {61, "SeqBType", "  notes "},
};

TEST(PluginParameters, NamesAndLabels) {
    auto p = loadSynth();
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(p->paramName(c.index), c.name);
        EXPECT_EQ(p->paramLabel(c.index), c.label);
    }
    // Every index 0..61 has a name; each text fits the host's 8 characters and the zero.
    for (int32_t index = 0; index < 63; ++index) {
        SCOPED_TRACE(index);
        for (int32_t opcode : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay}) {
            // The limit of 9 bytes is the 8 characters plus the closing zero; a write past it
            // counts as an overrun.
            const auto probe = p->probeString(opcode, index, 9);
            EXPECT_FALSE(probe.overrun);
            // Index 62 is checked for overrun only: its name and display write nothing at all, so
            // there is no closing zero to find.
            if (index < 62) {
                EXPECT_TRUE(probe.terminated);
            }
        }
        if (index < 62) {
            EXPECT_FALSE(p->paramName(index).empty());
        }
    }
}

TEST(PluginParameters, DisplayIsTheRawValueTruncatedToEightCharacters) {
    struct Case {
        float value;
        const char* display;
    };
    // The digits are cut and not rounded: 0.7f is really 0.69999998..., which gives 0.699999 where
    // rounding to six decimals would give 0.700000. A minus sign uses up one of the eight places,
    // and 1e20f keeps just its first eight digits.
    const Case cases[] = {
        {0.7f, "0.699999"}, {0.5f, "0.500000"}, {0.0f, "0.000000"}, {1.0f, "1.000000"},
        {0.2f, "0.200000"}, {-0.5f, "-0.50000"}, {123.456f, "123.4560"}, {1e20f, "10000000"},
    };
    auto p = loadSynth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        p->setParameter(57, c.value);
        EXPECT_EQ(p->paramDisplay(57), c.display);
        EXPECT_FALSE(p->probeString(vst2::effGetParamDisplay, 57, 9).overrun);
    }
    // Both indexes are written before either is read, so a display that showed the last written
    // value would fail for 57.
    p->setParameter(57, 0.2f);
    p->setParameter(55, 0.4f);
    EXPECT_EQ(p->paramDisplay(57), "0.200000");
    EXPECT_EQ(p->paramDisplay(55), "0.400000");
}

// The literal fold: while above the double 0.2, subtract 0.2f, rounding each difference.
float literalFold(float v) {
    // The float 0.2f is about 0.200000003, which is above the double 0.2, so 0.2f itself folds
    // once more and becomes 0. NaN fails the comparison and comes back unchanged. Use this only
    // for small values: from infinity or a huge float the subtraction rounds back to the same
    // number and the loop would not end.
    while (static_cast<double>(v) > 0.2) {
        // Rounding at each step changes the result. From 1.0f, four steps lead to about
        // 0.20000003, so a fifth is taken and leaves about 3e-8. With exact differences the fourth
        // step would give 0.19999999 and the loop would stop there.
        v = static_cast<float>(static_cast<double>(v) - static_cast<double>(0.2f));
    }
    return v;
}

TEST(PluginParameters, WritesFoldAndSwitch) {
    struct Case {
        int32_t index;
        float written;
        float stored;
    };
    // Indexes 20 to 29 fold, but values at or below 0.2 stay as written, negative ones included.
    // 58 and 59 store just 0 or 1, and for 58 exactly 0.5 still counts as off. 0 and 36 take
    // values outside 0 to 1 without clamping.
    const Case cases[] = {
        {20, 0.3f, literalFold(0.3f)}, {20, 0.2f, 0.0f},   {21, 1.0f, literalFold(1.0f)},
        {25, 0.5f, literalFold(0.5f)}, {29, 0.19f, 0.19f}, {20, -0.5f, -0.5f},
        {58, 0.5f, 0.0f},              {58, 0.51f, 1.0f},  {59, 0.0f, 0.0f},
        {59, 0.9f, 1.0f},              {59, -3.0f, 0.0f},  {0, 1.5f, 1.5f},
        {36, -0.25f, -0.25f},
    };
    auto p = loadSynth();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " <- " << c.written);
        p->setParameter(c.index, c.written);
        EXPECT_EQ(bits(p->getParameter(c.index)), bits(c.stored));
    }
    // The cases above take their expected values from literalFold, so these two lines check the
    // helper itself against plain numbers.
    EXPECT_NEAR(literalFold(0.3f), 0.1f, 1e-6f);
    EXPECT_NEAR(literalFold(1.0f), 3e-8f, 2e-8f);
}

TEST(PluginParameters, HugeCombValuesFoldInBoundedTime) {
    auto p = loadSynth();
    for (float v : {4194303.5f, 4194304.0f, 3.0e38f, std::numeric_limits<float>::max()}) {
        SCOPED_TRACE(v);
        p->setParameter(23, v);
        const float stored = p->getParameter(23);
        EXPECT_GE(stored, 0.0f);
        EXPECT_LE(stored, 0.2f);
    }
}

TEST(PluginParameters, Index62AndOutsideStoreNothing) {
    auto p = loadSynth();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, -1.0f, 1e30f, 1e-45f, 0.0f, 1.0f};
    const int32_t indices[] = {62, 63, 64, 65, 649, 651, -1, INT_MIN, INT_MAX, 650};
    std::vector<float> before;
    for (int32_t i = 0; i < 62; ++i) before.push_back(p->getParameter(i));
    for (int32_t index : indices) {
        SCOPED_TRACE(index);
        for (float v : values) p->setParameter(index, v);
        EXPECT_EQ(bits(p->getParameter(index)), bits(0.0f));
        EXPECT_EQ(p->probeString(vst2::effGetParamName, index, 9).bytesTouched, 0u);
        EXPECT_EQ(p->probeString(vst2::effGetParamDisplay, index, 9).bytesTouched, 0u);
        EXPECT_EQ(p->paramLabel(index), "  %   ");
    }
    for (int32_t i = 0; i < 62; ++i) EXPECT_EQ(bits(p->getParameter(i)), bits(before[i])) << i;
}

TEST(PluginParameters, EveryFloatClassOnEveryStoredIndex) {
    auto p = loadSynth();
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -1.0f, -1e30f, 1e30f,
                            1e-45f, 0.0f, 1.0f};
    std::vector<float> out(256), in(256, 0.5f);
    float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    // Each pass sets all 62 stored indexes to the same value before it renders, so the engine runs
    // with the extreme values combined and not one at a time.
    for (float v : values) {
        for (int32_t index = 0; index < 62; ++index) {
            p->setParameter(index, v);
            p->paramDisplay(index);
        }
        p->processReplacing(ins, outs, 256);
    }
    SUCCEED() << "no crash and no undefined behaviour (the sanitizer builds check the latter)";
    // Back to an untouched program: the plug-in still renders sound.
    p->setProgram(1);
    // A program change loads new values but leaves the engine's counters running; writing 650
    // restarts them with the next block.
    p->setParameter(650, 0.0f);
    p->processReplacing(ins, outs, 256);
    for (float x : out) EXPECT_TRUE(std::isfinite(x));
}

TEST(PluginParameters, SlotsFollowTheIndexTable) {
    auto p = loadSynth();
    // 33 and 61 are telling indexes because their place in the program record differs from their
    // number: 61 is kept in slot 33, and 33 in slot 34. Using the index directly as the slot would
    // mix the two up.
    p->setParameter(33, 0.37f);
    p->setParameter(61, 0.5f);
    EXPECT_EQ(bits(p->getParameter(33)), bits(0.37f));
    EXPECT_EQ(p->paramDisplay(33), "0.370000");
    EXPECT_EQ(bits(p->getParameter(61)), bits(0.5f));
    // The value written to 33 survives a round trip through another program and back.
    p->setProgram(1);
    p->setProgram(0);
    EXPECT_EQ(bits(p->getParameter(33)), bits(0.37f));
    EXPECT_EQ(bits(p->getParameter(61)), bits(0.5f));
}

TEST(PluginPrograms, NamesReadInitN) {
    auto p = loadSynth();
    EXPECT_EQ(p->programName(), "Init 1");
    p->setProgram(4);
    EXPECT_EQ(p->programName(), "Init 5");
    p->setProgram(15);
    EXPECT_EQ(p->programName(), "Init 16");

    struct Case {
        const char* set;
        const char* reads;
    };
    // The exact name "Init" is shown with the program's number added, counted from one, so program
    // 2 reads "Init 3". The match is case-sensitive, and an empty name stays empty. The long name
    // is cut to 23 characters, which fills the 24-byte field together with the closing zero.
    const Case cases[] = {
        {"Init", "Init 3"},
        {"Init 3", "Init 3"},
        {"init", "init"},
        {"", ""},
        {"A name that is far too long for the field", "A name that is far too "},
    };
    p->setProgram(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        std::string name = c.set;
        p->dispatch(vst2::effSetProgramName, 0, 0, name.data());
        EXPECT_EQ(p->programName(), c.reads);
        const auto probe = p->probeString(vst2::effGetProgramName, 0, 24);
        EXPECT_FALSE(probe.overrun);
        EXPECT_TRUE(probe.terminated);
    }
    // Renaming program 2 leaves the others alone.
    p->setProgram(3);
    EXPECT_EQ(p->programName(), "Init 4");
}

TEST(PluginPrograms, EachProgramKeepsItsOwnValues) {
    auto p = loadSynth();
    p->setProgram(3);
    p->setParameter(7, 0.77f);
    p->setParameter(20, 0.55f);
    p->setParameter(58, 0.9f);
    p->setProgram(5);
    // 0.75 is the default of index 7, 0.05 + 7/10, so program 5 shows nothing of the 0.77 written
    // to program 3.
    EXPECT_EQ(bits(p->getParameter(7)), bits(0.75f));
    EXPECT_EQ(bits(p->getParameter(58)), bits(0.0f));
    p->setProgram(3);
    EXPECT_EQ(bits(p->getParameter(7)), bits(0.77f));
    // The write folded 0.55 to about 0.15. Coming back to the program replays its values through
    // setParameter, and a second fold leaves a value below 0.2 as it is.
    EXPECT_EQ(bits(p->getParameter(20)), bits(literalFold(0.55f)));
    EXPECT_EQ(bits(p->getParameter(58)), bits(1.0f));
}

TEST(PluginPrograms, DefaultsAfterSelection) {
    auto p = loadSynth();
    p->setProgram(9);
    for (int32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        // The sums are made in double and rounded to float once, because float arithmetic could
        // differ in the last bit. For i = 3 they give 0.35 for the first group and 0.18 for the
        // second.
        EXPECT_EQ(bits(p->getParameter(i)), bits(static_cast<float>(0.05 + i / 10.0)));
        EXPECT_EQ(bits(p->getParameter(10 + i)), bits(static_cast<float>(0.03 + i / 20.0)));
        EXPECT_EQ(bits(p->getParameter(20 + i)), bits(0.08f));
    }
    const std::pair<int32_t, float> rest[] = {
        {30, 0.7f},  {31, 0.7f}, {32, 0.7f}, {33, 0.12f}, {34, 0.06f}, {35, 0.12f}, {36, 0.5f},
        {37, 0.5f},  {38, 0.1f}, {39, 0.1f}, {40, 0.5f},  {41, 0.5f},  {42, 0.2f},  {43, 0.5f},
        {44, 0.5f},  {45, 0.5f}, {46, 0.5f}, {47, 0.0f},  {48, 0.12f}, {49, 0.1f},  {50, 0.2f},
        {51, 0.3f},  {52, 0.4f}, {53, 0.5f}, {54, 0.6f},  {55, 0.03f}, {56, 0.3f},  {57, 0.1f},
        {58, 0.0f},  {59, 1.0f}, {60, 0.0f}, {61, 0.0f},
    };
    for (const auto& [index, value] : rest) {
        SCOPED_TRACE(index);
        EXPECT_EQ(bits(p->getParameter(index)), bits(value));
    }
}

TEST(PluginPrograms, ProgramNumbersOutsideTheBankChangeNothing) {
    auto p = loadSynth();
    p->setProgram(6);
    p->setParameter(3, 0.11f);
    // Valid numbers run from 0 to 15, so 16 is the first one outside. Clamping or wrapping would
    // show as a program other than 6, and another program's default for index 3 would read 0.35
    // instead of 0.11.
    for (intptr_t n : {intptr_t{16}, intptr_t{-1}, intptr_t{1000}, intptr_t{INT_MIN}}) {
        SCOPED_TRACE(n);
        p->dispatch(vst2::effSetProgram, 0, n);
        EXPECT_EQ(p->program(), 6);
        EXPECT_EQ(bits(p->getParameter(3)), bits(0.11f));
    }
}

// Both render entries give the same samples: the accumulating one adds onto what the host left.
TEST(PluginRendering, ProcessAddsWhatProcessReplacingWrites) {
    // Three instances are needed because rendering advances the engine; each one has to produce
    // the same stretch of sound from the same starting state.
    auto a = loadSynth();
    auto b = loadSynth();
    auto c = loadSynth();
    constexpr int32_t kFrames = 4096;
    std::vector<float> in(kFrames, 0.0f), replaced(kFrames), onZero(kFrames), onQuarter(kFrames);
    float* ins[] = {in.data()};
    float* outA[] = {replaced.data()};
    float* outB[] = {onZero.data()};
    float* outC[] = {onQuarter.data()};
    float peak = 0.0f;
    for (int block = 0; block < 30; ++block) {
        // 123 is far from the expected output, so a sample that processReplacing fails to
        // overwrite shows up in the comparison.
        std::fill(replaced.begin(), replaced.end(), 123.0f);
        std::fill(onZero.begin(), onZero.end(), 0.0f);
        std::fill(onQuarter.begin(), onQuarter.end(), 0.25f);
        a->processReplacing(ins, outA, kFrames);
        b->process(ins, outB, kFrames);
        c->process(ins, outC, kFrames);
        for (int32_t i = 0; i < kFrames; ++i) {
            ASSERT_EQ(bits(onZero[i]), bits(replaced[i])) << "block " << block << " sample " << i;
            // Adding to 0.25 rounds the sum, so this check needs a tolerance, while adding to zero
            // keeps every bit.
            ASSERT_NEAR(onQuarter[i], 0.25f + replaced[i], 1e-7f);
            peak = std::max(peak, std::fabs(replaced[i]));
        }
    }
    // Without this check a plug-in that rendered only silence would pass the comparisons above.
    EXPECT_GT(peak, 0.01f) << "the default program is audible";
}

// Hosts may hand the same buffer in and out; live input must read what the host put there.
TEST(PluginRendering, InPlaceLiveInputReadsTheHostsSamples) {
    auto inPlace = loadSynth();
    auto apart = loadSynth();
    // Index 59 defaults to 1; storing 0 selects the live input, without which the input buffer
    // would not matter here.
    for (auto* p : {inPlace.get(), apart.get()}) p->setParameter(59, 0.0f);
    constexpr int32_t kFrames = 512;
    std::vector<float> shared(kFrames), in(kFrames), out(kFrames);
    for (int block = 0; block < 8; ++block) {
        // The phase counts on across blocks, so the sine has no jump at a block border.
        for (int32_t i = 0; i < kFrames; ++i) in[i] = std::sin(0.01f * static_cast<float>(block * kFrames + i));
        // The previous render left its output in the shared buffer, so the input has to be copied
        // in again before each block.
        shared = in;
        float* sharedIo[] = {shared.data()};
        float* ins[] = {in.data()};
        float* outs[] = {out.data()};
        inPlace->processReplacing(sharedIo, sharedIo, kFrames);
        apart->processReplacing(ins, outs, kFrames);
        // If the plug-in wrote an output sample before reading the input at that place, the shared
        // buffer would give a different result from the separate ones.
        for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(bits(shared[i]), bits(out[i])) << i;
    }
}

}  // namespace
