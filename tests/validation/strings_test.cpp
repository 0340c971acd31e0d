// Every text request into a buffer of exactly the announced size, with guard bytes behind it:
// 8 characters and the zero for parameter texts, 23 and the zero for program names.
#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "tests/validation/validation_support.h"

namespace {

using namespace validation;

// Gives 76 indices: the 12 listed ones, which reach both ends of int32_t and sit just below and
// above the run, then 0 to 63. Negative and huge values are there because a host's index arrives
// unchecked.
std::vector<int32_t> everyIndex() {
    std::vector<int32_t> indices = {INT_MIN, -100000, -650, -2, -1, 64, 100, 649, kResetIndex, 651, 1000, INT_MAX};
    for (int32_t i = 0; i < 64; ++i) indices.push_back(i);
    return indices;
}

TEST(Strings, ParameterTextsNeverPassEightCharacters) {
    // Several values sit around the eight-character limit: 12345678 fills it with digits alone,
    // and its negative needs nine characters before any decimal point. The others bring signed
    // zeros, subnormals, NaN and infinities.
    const float values[] = {
        0.0f, 1.0f, 0.7f, -0.0f, -1.0f, 0.123456789f, 9.99999f, 99999.9f, 1234567.0f, 12345678.0f,
        -12345678.0f, 1e20f, -1e20f, 3.4e38f, -3.4e38f, std::numeric_limits<float>::max(),
        std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
    };
    auto p = loadSynth();
    long probes = 0;
    for (float v : values) {
        for (int32_t index : everyIndex()) {
            SCOPED_TRACE(testing::Message() << "index " << index << " holding " << v);
            // The write comes first so that the display request has v to format. Indices outside
            // the stored range are written as well, and the same instance keeps whatever earlier
            // rounds left in it.
            p->setParameter(index, v);
            for (int32_t opcode : {vst2::effGetParamName, vst2::effGetParamLabel, vst2::effGetParamDisplay}) {
                const auto probe = p->probeString(opcode, index, 9);
                EXPECT_FALSE(probe.overrun) << vsthost::effectOpcodeName(opcode) << " wrote " << probe.bytesTouched
                                            << " bytes: \"" << probe.text << "\"";
                // The overrun check holds for every index, but termination is demanded outside the
                // stored range only for labels. A name or display request for such an index may
                // leave the buffer without a zero.
                const bool stored = index >= 0 && index < kStoredParams;
                // Whatever a stored index's request writes is terminated inside the buffer.
                if (stored || opcode == vst2::effGetParamLabel) {
                    EXPECT_TRUE(probe.terminated) << vsthost::effectOpcodeName(opcode);
                }
                // Ends at 23 values x 76 indices x 3 requests = 5244.
                ++probes;
            }
        }
    }
    summary("parameter text probes", probes);
}

TEST(Strings, ProgramNamesNeverPassTwentyThreeCharacters) {
    auto p = loadSynth();
    long probes = 0;
    for (int32_t n = 0; n < kPrograms; ++n) {
        p->setProgram(n);
        for (size_t length : {0u, 1u, 4u, 22u, 23u, 24u, 25u, 31u, 64u, 300u}) {
            SCOPED_TRACE(testing::Message() << "program " << n << ", name of " << length);
            // The letter depends on both length and program, so a name left over from an earlier
            // round does not match. For program 0, lengths 22 to 25 give W, X, Y and Z.
            std::string name(length, static_cast<char>('A' + (length + n) % 26));
            if (length == 4) name = "Init";  // shown with the program number added
            p->dispatch(vst2::effSetProgramName, 0, 0, name.data());
            const auto probe = p->probeString(vst2::effGetProgramName, 0, 24);
            EXPECT_FALSE(probe.overrun) << "wrote " << probe.bytesTouched << " bytes";
            EXPECT_TRUE(probe.terminated);
            // Names longer than 23 characters must come back cut to their first 23, shorter ones
            // whole and the empty one empty. "Init" set on program 2 must read "Init 3", since the
            // number shown counts from 1.
            EXPECT_EQ(probe.text, length == 4 ? "Init " + std::to_string(n + 1) : name.substr(0, 23));
            ++probes;
        }
        // Indexed names, for every number a host might ask about.
        for (int32_t index : {-1, 0, n, 15, 16, 1000, INT_MAX, INT_MIN}) {
            for (intptr_t category : {intptr_t{-1}, intptr_t{0}}) {
                // Only the buffer limit is checked here, for both categories; neither the text nor
                // its termination is demanded for these indices.
                const auto probe = p->probeString(vst2::effGetProgramNameIndexed, index, 24, category);
                EXPECT_FALSE(probe.overrun) << "indexed name " << index;
                ++probes;
            }
        }
    }
    summary("program name probes", probes);
}

TEST(Strings, EffectVendorAndProductTextsKeepTheirLimits) {
    auto p = loadSynth();
    // Each size counts the terminating zero, so the texts may have 32, 64 and 64 characters.
    const struct {
        int32_t opcode;
        size_t size;
    } cases[] = {
        {vst2::effGetEffectName, 33},
        {vst2::effGetVendorString, 65},
        {vst2::effGetProductString, 65},
    };
    for (const auto& c : cases) {
        const auto probe = p->probeString(c.opcode, 0, c.size);
        EXPECT_FALSE(probe.overrun) << vsthost::effectOpcodeName(c.opcode) << " wrote " << probe.bytesTouched;
    }
    summary("effect text probes", static_cast<long>(std::size(cases)));
}

}  // namespace
