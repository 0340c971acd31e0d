// File selector: the host's dialog with the habits hosts are known for.
#include "plugin/vst2/file_selector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/editor/fake_effect.h"

namespace {

// A request whose returnPath points into the object itself, so it must stay where it is built: a
// copy would still point at the first one's array.
struct Request {
    vst2::VstFileSelect select{};
    char path[255];
    Request() {
        // The buffer starts full of 'x' with no zero in it. A case that expects "" therefore
        // passes only if run() empties the buffer itself, even when the dialog writes nothing.
        std::memset(path, 'x', sizeof path);
        select.returnPath = path;
        select.sizeReturnPath = sizeof path;
    }
};

TEST(FileSelector, HostPathIsReadThroughTheRecordAndTerminated) {
    // Static, so the lambdas can use it without a capture; its 600 bytes hold the 401-character
    // path and its zero.
    static char hostBuffer[600];
    struct Case {
        const char* name;
        std::function<intptr_t(vst2::VstFileSelect*)> dialog;
        bool chosen;
        std::string path;
    };
    const std::string longPath = "/" + std::string(400, 'p');
    const Case kCases[] = {
        {"copies into our buffer",
         [](vst2::VstFileSelect* r) {
             std::strcpy(r->returnPath, "/tmp/a.wav");
             return intptr_t{1};
         },
         true, "/tmp/a.wav"},
        {"fills the buffer exactly: 254 characters and the zero",
         [](vst2::VstFileSelect* r) {
             std::memset(r->returnPath, 'q', 254);
             r->returnPath[254] = 0;
             return intptr_t{1};
         },
         true, std::string(254, 'q')},
        // A path cut short names another file, or none: as if nothing was chosen.
        {"fills the buffer without a zero",
         [](vst2::VstFileSelect* r) {
             std::memset(r->returnPath, 'q', static_cast<size_t>(r->sizeReturnPath));
             return intptr_t{1};
         },
         false, ""},
        {"swaps in its own buffer",
         [](vst2::VstFileSelect* r) {
             std::strcpy(hostBuffer, "/host/own.wav");
             r->returnPath = hostBuffer;
             return intptr_t{1};
         },
         true, "/host/own.wav"},
        {"swaps in its own buffer, with a path longer than ours",
         [longPath](vst2::VstFileSelect* r) {
             std::strcpy(hostBuffer, longPath.c_str());
             r->returnPath = hostBuffer;
             return intptr_t{1};
         },
         false, ""},
        {"user gave up", [](vst2::VstFileSelect*) { return intptr_t{0}; }, false, ""},
        {"answers yes with an empty path", [](vst2::VstFileSelect*) { return intptr_t{1}; },
         false, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeEffect effect;
        effect.hostHasFileSelector = true;
        effect.hostDialog = c.dialog;
        CFileSelector selector(&effect);
        Request request;
        EXPECT_EQ(selector.run(&request.select), c.chosen);
        // After the call the record points at the caller's array again, even where the dialog put
        // its own buffer there. The path has been copied across, so the caller need not know of
        // the swap.
        EXPECT_EQ(request.select.returnPath, request.path);
        EXPECT_EQ(std::string(request.path), c.path);
        // One close for one run, also when the user gave up or the path was refused.
        EXPECT_EQ(effect.closeFileSelectorCalls, 1);
    }
}

// The editor runs the desktop's dialog when the host says it has none; the host is then
// never asked to open one.
TEST(FileSelector, OfferedOnlyWhenTheHostSaysSo) {
    FakeEffect effect;
    CFileSelector selector(&effect);
    EXPECT_FALSE(selector.offered());
    // The same selector now answers yes: it asks the host anew and keeps no answer from before.
    effect.hostHasFileSelector = true;
    EXPECT_TRUE(selector.offered());
    // Without an effect there is no host to ask, so both calls answer false.
    CFileSelector none(nullptr);
    EXPECT_FALSE(none.offered());
    Request request;
    EXPECT_FALSE(none.run(&request.select));
    EXPECT_EQ(request.path[0], 0);  // emptied all the same
}

}  // namespace
