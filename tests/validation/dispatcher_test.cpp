// Every dispatcher request a validator sends, with odd arguments, and the structures a host hands
// out at their exact sizes; the wave-file request with paths that are not wave files.
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;
using vsthost::VstPlugin;

// Numbers the binding's header does not name.
constexpr int32_t kGetSpeakerArrangement = 69;
constexpr int32_t kShellGetNextPlugin = 70;

// Requests whose value argument is a pointer the plug-in may write through.
bool valueIsPointer(int32_t opcode) {
    return opcode == vst2::effSetSpeakerArrangement || opcode == kGetSpeakerArrangement;
}

TEST(Dispatcher, EveryRequestWithOddArgumentsLeavesAWorkingPlugin) {
    DisplayVariable noDisplay("");  // effEditOpen with a made-up window must find no server
    auto p = loadSynth();
    const int32_t uniqueId = p->uniqueId();
    const int32_t flags = p->flags();
    const int32_t indices[] = {0, 5, -1, 62, kResetIndex, INT_MAX, vst2::kSeqSynthLoadWaveIndex};
    const intptr_t values[] = {0, 1, -1, 0x10000};
    const float opts[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), -1e30f};
    long requests = 0;
    for (int32_t opcode = 0; opcode < 128; ++opcode) {
        if (opcode == vst2::effClose) continue;  // ends the instance; the loader owns that
        for (int32_t index : indices) {
            for (intptr_t value : values) {
                for (float opt : opts) {
                    SCOPED_TRACE(testing::Message() << vsthost::effectOpcodeName(opcode) << " (" << opcode
                                                    << ") index " << index << " value " << value);
                    // Zeroed room enough for any structure a request may read or fill.
                    std::vector<unsigned char> buffer(4096, 0), other(4096, 0);
                    const intptr_t v = valueIsPointer(opcode) ? reinterpret_cast<intptr_t>(other.data()) : value;
                    p->dispatch(opcode, index, v, buffer.data(), opt);
                    ++requests;
                }
            }
        }
    }
    // The record is as it was, and the plug-in still plays once a program is chosen and reset.
    EXPECT_EQ(p->effect()->magic, vst2::kEffectMagic);
    EXPECT_EQ(p->uniqueId(), uniqueId);
    EXPECT_EQ(p->flags(), flags);
    EXPECT_EQ(p->numParams(), kAnnouncedParams);
    EXPECT_EQ(p->numPrograms(), kPrograms);
    p->resume();
    p->setProgram(7);
    p->setParameter(kResetIndex, 0.0f);
    EXPECT_EQ(p->program(), 7);
    const std::vector<float> out = renderBlocks(*p, std::vector<float>(kEngineRate / 2, 0.0f), [] { return 512; });
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(peak(out), 0.01f);
    summary("dispatcher requests", requests);
}

// Structures filled by the plug-in, in buffers of exactly their size with guard bytes behind.
TEST(Dispatcher, FilledStructuresKeepToTheirSize) {
    auto p = loadSynth();
    const struct {
        int32_t opcode;
        int32_t index;
        size_t size;
    } cases[] = {
        {vst2::effGetInputProperties, 0, 128},     {vst2::effGetInputProperties, 1, 128},
        {vst2::effGetOutputProperties, 0, 128},    {vst2::effGetOutputProperties, 1, 128},
        {vst2::effGetParameterProperties, 0, 152}, {vst2::effGetParameterProperties, 62, 152},
        {vst2::effGetParameterProperties, 61, 152}, {vst2::effEditGetRect, 0, sizeof(void*)},
        {vst2::effGetChunk, 0, sizeof(void*)},     {vst2::effGetChunk, 1, sizeof(void*)},
        {kShellGetNextPlugin, 0, 65},      {vst2::effGetProgramNameIndexed, 3, 24},
    };
    for (const auto& c : cases) {
        const auto probe = p->probeString(c.opcode, c.index, c.size);
        EXPECT_FALSE(probe.overrun) << vsthost::effectOpcodeName(c.opcode) << " index " << c.index << " wrote "
                                    << probe.bytesTouched << " of " << c.size << " bytes";
    }
    summary("structure probes", static_cast<long>(std::size(cases)));
}

TEST(Dispatcher, WaveRequestsWithPathsThatAreNoWaveFiles) {
    TempDir dir;
    const std::string good = writeWave(dir.path(), "good.wav", 500, 9001);
    auto write = [&](const std::string& name, const std::string& bytes) {
        const std::string path = dir.path() + "/" + name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    std::string goodBytes;
    {
        std::ifstream file(good, std::ios::binary);
        goodBytes.assign(std::istreambuf_iterator<char>(file), {});
    }
    std::string oversized = goodBytes;  // a data chunk that claims far more than the file holds
    const size_t dataAt = oversized.find("data");
    oversized[dataAt + 7] = '\x7f';
    const struct {
        std::string path;
        intptr_t answer;
    } cases[] = {
        {good, 1},
        {"", 0},
        {dir.path() + "/missing.wav", 0},
        {dir.path(), 0},  // a directory
        {"/dev/null", 0},
        {write("text.wav", "this is not a wave file at all"), 0},
        {write("riff-only.wav", "RIFF"), 0},
        {write("truncated.wav", goodBytes.substr(0, 30)), 0},
        {write("oversized.wav", oversized), -1},  // either answer; it must only not crash or hang
        {std::string(5000, 'x'), 0},              // longer than any path
    };
    auto p = loadSynth();
    long cases_tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        const intptr_t answer = p->loadWave(c.path);
        if (c.answer >= 0) {
            EXPECT_EQ(answer, c.answer);
        }
        const std::vector<float> out = renderBlocks(*p, std::vector<float>(8192, 0.0f), [] { return 512; });
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        ++cases_tried;
    }
    // No path at all.
    EXPECT_EQ(p->dispatch(vst2::effVendorSpecific, vst2::kSeqSynthLoadWaveIndex, 0, nullptr), 0);
    summary("wave requests", cases_tried + 1);
}

}  // namespace
