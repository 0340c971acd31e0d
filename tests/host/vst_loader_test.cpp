// The loader against the fixture plug-ins, broken libraries and Debian's DPF plug-ins.
#include "host/vst_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using vsthost::HostCall;
using vsthost::VstPlugin;

// Each test builds its own VstPlugin, sets the fields of its host() before calling load, and then
// drives the loaded fixture through accessors, dispatch or the two process calls. The order
// matters because a plug-in already calls back to the host from inside its entry point, so the
// settings must be in place by then. Results come back two ways: as return values and buffers, and
// as the host's log of callbacks, which the tests read after the call, after a failed load or
// after close.
constexpr int32_t kEcho = vst2::fourCC('E', 'c', 'h', 'o');
// This code and the two below go out as the index of an effVendorSpecific dispatch and pick what
// the fixture does. kEcho travels the other way, as the index of a callback that the fixture makes
// to the host.
constexpr int32_t kAskRate = vst2::fourCC('R', 'a', 't', 'e');
constexpr int32_t kFileSelect = vst2::fourCC('F', 's', 'T', 's');
constexpr int32_t kAutomate = vst2::fourCC('A', 'u', 't', 'o');

// The check is for read permission, so a file that is there but unreadable counts as absent.
bool exists(const char* path) { return access(path, R_OK) == 0; }

TEST(VstLoader, RefusesWhatIsNotAPlugin) {
    struct Case {
        const char* path;
        const char* message;
    };
    // Each message is only a fragment that the error has to contain, so the loader may add a path
    // or a system message around it.
    const Case kCases[] = {
        {"/nonexistent/plugin.so", "No such file"},
        {"/usr", "not a regular file"},
        {"/etc/hostname", "not a loadable shared library"},
        {"/lib/x86_64-linux-gnu/libm.so.6", "exports neither VSTPluginMain nor main"},
        {FIXTURE_NULL_PATH, "null record"},
        {FIXTURE_BAD_MAGIC_PATH, "wrong magic 0x58585858"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        VstPlugin plugin;
        EXPECT_FALSE(plugin.load(c.path));
        EXPECT_FALSE(plugin.loaded());
        EXPECT_NE(plugin.error().find(c.message), std::string::npos) << plugin.error();
    }
}

TEST(VstLoader, FindsEitherEntrySymbolAndReadsTheRecord) {
    struct Case {
        const char* path;
        const char* entry;
        bool replacing;
    };
    // The two fixtures differ in the entry symbol and in the replacing flag; every other
    // expectation in the loop is the same for both.
    const Case kCases[] = {{FIXTURE_GOOD_PATH, "main", true},
                           {FIXTURE_ACCUMULATING_PATH, "VSTPluginMain", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        VstPlugin plugin;
        ASSERT_TRUE(plugin.load(c.path)) << plugin.error();
        EXPECT_EQ(plugin.entryName(), c.entry);
        EXPECT_EQ(vsthost::fourCCText(plugin.uniqueId()), "Fxtr");
        EXPECT_EQ(plugin.numParams(), 2);
        EXPECT_EQ(plugin.numPrograms(), 2);
        EXPECT_EQ(plugin.hasFlag(vst2::effFlagsCanReplacing), c.replacing);
        // The padding spaces are part of the name and must come through untrimmed.
        EXPECT_EQ(plugin.paramName(1), "  Offset  ");
        EXPECT_EQ(plugin.paramLabel(0), "x");
        EXPECT_EQ(plugin.programNameIndexed(1), "Quiet");
        // With two programs the valid indexes are 0 and 1, so index 2 is the first one past the
        // end and has to give an empty name.
        EXPECT_EQ(plugin.programNameIndexed(2), "");
        plugin.setProgram(1);
        EXPECT_EQ(plugin.program(), 1);
        EXPECT_EQ(plugin.programName(), "Quiet");
        // Parameter 1 was never set directly, so this text shows that choosing program 1 changed
        // the parameter values too.
        EXPECT_EQ(plugin.paramDisplay(1), "0.250");
    }
}

TEST(VstLoader, VersionZeroIsAskedWithoutARecordAndRefused) {
    VstPlugin plugin;
    // This has to be set before load, since the fixture asks for the version while load is still
    // running.
    plugin.host().version = 0;
    EXPECT_FALSE(plugin.load(FIXTURE_GOOD_PATH));
    EXPECT_NE(plugin.error().find("null record"), std::string::npos);
    std::vector<HostCall> calls = plugin.host().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, vst2::audioMasterVersion);
    // The entry point has not returned its record yet when it asks, so the callback arrives
    // without one and the host must cope with that.
    EXPECT_TRUE(calls[0].effectNull);
    EXPECT_EQ(calls[0].answer, 0);
}

TEST(VstLoader, SendsTheLifecycleInACarefulOrder) {
    VstPlugin plugin;
    ASSERT_TRUE(plugin.load(FIXTURE_GOOD_PATH)) << plugin.error();
    plugin.start(48000.0, 256);
    plugin.close();
    plugin.close();  // a second close must do nothing
    std::vector<int32_t> requests;
    // The fixture reports each request it receives as a vendor-specific callback with the opcode
    // in its value. Filtering on both opcode and index leaves the host's other callbacks, such as
    // the version request, out of the list.
    for (const HostCall& c : plugin.host().calls())
        if (c.opcode == vst2::audioMasterVendorSpecific && c.index == kEcho)
            requests.push_back(static_cast<int32_t>(c.value));
    // The whole list is compared, so a repeated or extra request fails as surely as a missing one.
    // The two effMainsChanged entries are the switch on from start and the switch off that must
    // come before effClose.
    const std::vector<int32_t> expected = {vst2::effOpen,         vst2::effSetSampleRate,
                                           vst2::effSetBlockSize, vst2::effMainsChanged,
                                           vst2::effMainsChanged, vst2::effClose};
    EXPECT_EQ(requests, expected);
}

TEST(VstLoader, RoutesEachInstancesCallbacksToItsOwnHost) {
    VstPlugin first, second;
    // Different rates make a mix-up visible: if both instances' callbacks reached one host, both
    // answers below would be the same number.
    first.host().sampleRate = 22050.0;
    second.host().sampleRate = 96000.0;
    ASSERT_TRUE(first.load(FIXTURE_GOOD_PATH));
    ASSERT_TRUE(second.load(FIXTURE_GOOD_PATH));
    EXPECT_EQ(first.dispatch(vst2::effVendorSpecific, kAskRate), 22050);
    EXPECT_EQ(second.dispatch(vst2::effVendorSpecific, kAskRate), 96000);
    // Each host saw its own version request from inside the entry point.
    EXPECT_EQ(first.host().countCalls(vst2::audioMasterVersion), 1u);
    EXPECT_EQ(second.host().countCalls(vst2::audioMasterVersion), 1u);
}

TEST(VstLoader, AutomationLogsTheValueReadBack) {
    VstPlugin plugin;
    ASSERT_TRUE(plugin.load(FIXTURE_GOOD_PATH));
    plugin.dispatch(vst2::effVendorSpecific, kAutomate, 0, nullptr, 0.75f);
    for (const HostCall& c : plugin.host().calls()) {
        // The first automation entry decides the test and returns; FAIL is reached only when the
        // log holds none.
        if (c.opcode != vst2::audioMasterAutomate) continue;
        EXPECT_EQ(c.opt, 0.75f);
        EXPECT_EQ(c.parameter, 0.75f);
        return;
    }
    FAIL() << "no audioMasterAutomate logged";
}

TEST(VstLoader, ServesTheFileSelectorOnlyWhenOffered) {
    using Style = vsthost::FileSelectorStyle;
    struct Case {
        const char* what;
        bool offer;
        const char* chosen;  // nullptr: the user cancels
        intptr_t bufferSize;  // 0: the plug-in leaves returnPath NULL
        Style style;
        intptr_t answer;
        const char* result;  // as the fixture read it; '!' marks a missing terminator
    };
    // The path has 10 characters and needs 11 bytes with its terminator. Size 11 therefore fits
    // exactly, and size 6 keeps 5 characters plus the terminator, giving "/tmp/". A strncpy into
    // 10 bytes copies all the characters but no terminator, hence the '!'. With ReplacePointer the
    // 4-byte buffer does not limit the result, because the whole path is read through the new
    // pointer.
    const Case kCases[] = {
        {"not offered", false, "/tmp/a.wav", 256, Style::Careful, -1, ""},
        {"plug-in's buffer", true, "/tmp/a.wav", 256, Style::Careful, 1, "/tmp/a.wav"},
        {"host allocates", true, "/tmp/a.wav", 0, Style::Careful, 1, "/tmp/a.wav"},
        {"exact fit", true, "/tmp/a.wav", 11, Style::Careful, 1, "/tmp/a.wav"},
        {"truncated", true, "/tmp/a.wav", 6, Style::Careful, 1, "/tmp/"},
        {"cancelled", true, nullptr, 256, Style::Careful, 0, ""},
        {"strncpy host", true, "/tmp/a.wav", 10, Style::Strncpy, 1, "/tmp/a.wav!"},
        {"pointer-replacing host", true, "/tmp/a.wav", 4, Style::ReplacePointer, 1, "/tmp/a.wav"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        VstPlugin plugin;
        plugin.host().offerFileSelector = c.offer;
        if (c.chosen) plugin.host().chosenPath = c.chosen;
        plugin.host().fileSelectorStyle = c.style;
        ASSERT_TRUE(plugin.load(FIXTURE_GOOD_PATH));
        // The dispatch below passes the size of the fixture's own path buffer, not the size of
        // this vector, so this one is simply made large. Its zero fill lets an untouched result
        // compare as an empty string.
        std::vector<char> result(8192, '\0');
        EXPECT_EQ(plugin.dispatch(vst2::effVendorSpecific, kFileSelect, c.bufferSize, result.data()),
                  c.answer);
        EXPECT_STREQ(result.data(), c.result);
        EXPECT_EQ(plugin.host().openFileSelectorBuffers(), 0u) << "host buffer not freed on close";
    }
}

TEST(VstLoader, ProbeSeesStringsThatOverrunTheirBuffer) {
    VstPlugin plugin;
    ASSERT_TRUE(plugin.load(FIXTURE_GOOD_PATH));
    // The name takes 10 characters and a terminator, 11 bytes in all. A limit of 9 is overrun and
    // holds no terminator, yet the probe still reports all 11 bytes and the full text; the limit
    // of 11 further down is an exact fit.
    vsthost::StringProbe tight = plugin.probeString(vst2::effGetParamName, 1, 9);
    EXPECT_TRUE(tight.overrun);
    EXPECT_FALSE(tight.terminated);
    EXPECT_EQ(tight.bytesTouched, 11u);
    EXPECT_EQ(tight.text, "  Offset  ");
    vsthost::StringProbe roomy = plugin.probeString(vst2::effGetParamName, 1, 11);
    EXPECT_FALSE(roomy.overrun);
    EXPECT_TRUE(roomy.terminated);
}

TEST(VstLoader, RendersThroughBothEntries) {
    VstPlugin plugin;
    ASSERT_TRUE(plugin.load(FIXTURE_GOOD_PATH));
    plugin.start(44100.0, 4);
    plugin.setParameter(0, 0.5f);
    plugin.setParameter(1, 0.125f);
    float in[4] = {1.0f, -1.0f, 0.5f, 0.0f};
    // The nines make leftovers visible: processReplacing has to overwrite them, not add to them.
    float out[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    float* ins[] = {in};
    float* outs[] = {out};
    plugin.processReplacing(ins, outs, 4);
    // The fixture computes input times parameter 0 plus parameter 1: 1.0 * 0.5 + 0.125 = 0.625,
    // and -1.0 * 0.5 + 0.125 = -0.375. All these values are exact in binary, so plain equality
    // works.
    const float replaced[4] = {0.625f, -0.375f, 0.375f, 0.125f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], replaced[i]) << i;
    // The output is deliberately not cleared first. This entry adds to what is there, so 0.625
    // becomes 1.25, twice the replaced value.
    plugin.process(ins, outs, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 2.0f * replaced[i]) << i;
}

// Debian's DPF builds: entry only as main, and opt passed wrongly in callbacks.
TEST(VstLoader, LoadsDebianDpfPlugins) {
    const char* kPaths[] = {"/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/vst/PingPongPan-vst.so",
                            "/usr/lib/vst/Nekobi-vst.so"};
    int tried = 0;
    for (const char* path : kPaths) {
        if (!exists(path)) continue;
        ++tried;
        SCOPED_TRACE(path);
        VstPlugin plugin;
        ASSERT_TRUE(plugin.load(path)) << plugin.error();
        EXPECT_EQ(plugin.entryName(), "main");
        EXPECT_TRUE(plugin.hasFlag(vst2::effFlagsCanReplacing));
        EXPECT_GT(plugin.numParams(), 0);
        EXPECT_FALSE(plugin.paramName(0).empty());
        plugin.start(44100.0, 512);
        std::vector<float> in(512 * 2, 0.0f), out(512 * 2, 0.0f);
        std::vector<float*> ins, outs;
        // Two blocks of 512 samples serve any number of channels: even channels point at the first
        // block and odd ones at the second. The vectors must not be resized once these pointers
        // are taken.
        for (int ch = 0; ch < plugin.numInputs(); ++ch) ins.push_back(in.data() + (ch % 2) * 512);
        for (int ch = 0; ch < plugin.numOutputs(); ++ch) outs.push_back(out.data() + (ch % 2) * 512);
        plugin.processReplacing(ins.data(), outs.data(), 512);
    }
    // One installed plug-in is enough for the test to count; it is skipped only when none of the
    // paths could be read.
    if (tried == 0) GTEST_SKIP() << "dpf-plugins-vst is not installed (/usr/lib/vst)";
}

}  // namespace
