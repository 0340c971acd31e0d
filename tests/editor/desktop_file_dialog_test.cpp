// The desktop's file dialog: which program runs with which arguments, and which answers
// count as a chosen file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "editor/gui/platform.h"
#include "tests/editor/fake_dialog.h"

namespace {

// The request as the editor fills it, and the answer's place, first filled with junk.
struct Request {
    // The 255 includes the terminating zero, so the longest path accepted has 254 characters.
    gui::FileRequest select{"Choose a sound file...", {{"PCM Files", "wav"}}, "", 255};
    // The junk shows whether a failed request really clears the path.
    std::string path = std::string(255, 'x');
};

// Runs the dialog and, if waits is given, counts the calls of the waiting callback in it.
gui::DialogResult run(Request& request, int* waits = nullptr) {
    return gui::runDesktopFileDialog(request.select, request.path, [waits] {
        if (waits) ++*waits;
    });
}

// A regular file whose full path is exactly length characters, in folders under base.
std::string fileOfPathLength(const std::string& base, size_t length) {
    // length must exceed the size of base by at least 2, for a slash and one character; a smaller
    // one would wrap the unsigned subtraction below.
    std::string path = base;
    // Each folder adds 100 characters, which keeps single names short enough for the file system.
    // With a base of 27 and a length of 254, two folders reach 227 and the file adds a slash and
    // 26 letters.
    while (length - path.size() > 101) {
        path += "/" + std::string(99, 'd');
        // The result is ignored because a second call with the same base finds these folders
        // already there.
        mkdir(path.c_str(), 0755);
    }
    path += "/" + std::string(length - path.size() - 1, 'f');
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // dialog names it.
    std::ofstream(path) << "RIFF";
    return path;
}

// With both programs present zenity is preferred. Both scripts record into the same args file, so
// the style of the arguments tells which one ran.
TEST(DesktopFileDialog, ZenityIsAskedWithTheRequestsTitleAndFilter) {
    FakeDialog dialog("zenity");
    dialog.add("kdialog");
    const std::string file = dialog.dir() + "/loop.wav";
    std::ofstream(file) << "RIFF";
    dialog.answer(file + "\n");
    Request request;
    EXPECT_EQ(run(request), gui::DialogResult::kChosen);
    EXPECT_EQ(std::string(request.path), file);
    EXPECT_EQ(dialog.arguments(),
              (std::vector<std::string>{"--file-selection", "--title=Choose a sound file...",
                                        "--file-filter=PCM Files | *.wav *.WAV"}));
}

TEST(DesktopFileDialog, KdialogWhereZenityIsMissingOrCannotRun) {
    for (bool zenityThere : {false, true}) {
        SCOPED_TRACE(zenityThere);
        FakeDialog dialog("kdialog");
        // Found in PATH but without execute permission, so starting it fails and kdialog has to
        // take over.
        if (zenityThere) dialog.add("zenity", false);  // not executable
        const std::string file = dialog.dir() + "/loop.wav";
        std::ofstream(file) << "RIFF";
        dialog.answer(file + "\n");
        Request request;
        EXPECT_EQ(run(request), gui::DialogResult::kChosen);
        EXPECT_EQ(std::string(request.path), file);
        EXPECT_EQ(dialog.arguments(),
                  (std::vector<std::string>{"--title", "Choose a sound file...",
                                            "--getopenfilename", ".", "*.wav *.WAV|PCM Files"}));
    }
}

TEST(DesktopFileDialog, NoDialogProgramIsSaidSo) {
    FakeDialog dialog("zenity");
    // The folder is the whole PATH, so removing its one script leaves no dialog program to find.
    unlink((dialog.dir() + "/zenity").c_str());
    Request request;
    EXPECT_EQ(run(request), gui::DialogResult::kNoProgram);
    EXPECT_EQ(request.path[0], 0);
}

TEST(DesktopFileDialog, AnyCharacterInAPathIsJustACharacter) {
    FakeDialog dialog;
    // Blanks, quotes, shell syntax, multi-byte UTF-8 and a leading dash must all come back byte
    // for byte.
    const std::string names[] = {"with blanks  and\ttab.wav", "quotes ' \" `.wav",
                                 "shell $(touch pwned) ; | & * ? ~ {a,b}.wav",
                                 "n\xc3\xa4me \xe2\x99\xab.wav", "-starts-with-dash.wav"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string file = dialog.dir() + "/" + name;
        std::ofstream(file) << "RIFF";
        dialog.answer(file + "\n");
        Request request;
        ASSERT_EQ(run(request), gui::DialogResult::kChosen);
        EXPECT_EQ(std::string(request.path), file);
    }
    EXPECT_NE(access((dialog.dir() + "/pwned").c_str(), F_OK), 0);
    EXPECT_NE(access("pwned", F_OK), 0);
}

TEST(DesktopFileDialog, AnswersThatAreNoUsableFileCountAsGivingUp) {
    FakeDialog dialog;
    const std::string file = dialog.dir() + "/loop.wav";
    std::ofstream(file) << "RIFF";
    // One path on each side of the limit: 254 characters plus the zero fill 255 bytes, 255
    // characters do not fit.
    const std::string exact = fileOfPathLength(dialog.dir(), 254);
    const std::string tooLong = fileOfPathLength(dialog.dir(), 255);
    struct Case {
        const char* name;
        std::string answer;
        int status;
        gui::DialogResult result;
    };
    // At most one trailing newline is dropped, so a second one counts as part of the path. The
    // zero-byte case begins with an existing file's path, which a plain C string comparison would
    // take for the whole answer.
    const Case kCases[] = {
        {"the path and a newline", file + "\n", 0, gui::DialogResult::kChosen},
        {"the path without a newline", file, 0, gui::DialogResult::kChosen},
        {"254 characters stay within the limit", exact + "\n", 0, gui::DialogResult::kChosen},
        {"255 characters reach the limit", tooLong + "\n", 0, gui::DialogResult::kCancelled},
        {"cancelled", "", 1, gui::DialogResult::kCancelled},
        {"a path, but the dialog failed", file + "\n", 1, gui::DialogResult::kCancelled},
        {"empty", "", 0, gui::DialogResult::kCancelled},
        {"only a newline", "\n", 0, gui::DialogResult::kCancelled},
        {"two lines", file + "\n" + file + "\n", 0, gui::DialogResult::kCancelled},
        {"a newline inside", file + "\nmore", 0, gui::DialogResult::kCancelled},
        {"two newlines at the end", file + "\n\n", 0, gui::DialogResult::kCancelled},
        {"a zero byte inside", file + std::string(1, '\0') + "x\n", 0,
         gui::DialogResult::kCancelled},
        {"a folder", dialog.dir() + "\n", 0, gui::DialogResult::kCancelled},
        {"no such file", dialog.dir() + "/missing.wav\n", 0, gui::DialogResult::kCancelled},
        {"a device", "/dev/null\n", 0, gui::DialogResult::kCancelled},
        {"very long output", std::string(200000, 'a') + "\n", 0, gui::DialogResult::kCancelled},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Rewrites the status along with the answer, so a 1 from an earlier case does not carry
        // over.
        dialog.answer(c.answer, c.status);
        // A fresh request for each case brings the junk back into the path.
        Request request;
        EXPECT_EQ(run(request), c.result);
        if (c.result == gui::DialogResult::kChosen) {
            std::string expected = c.answer;
            if (!expected.empty() && expected.back() == '\n') expected.pop_back();
            EXPECT_EQ(std::string(request.path), expected);
        } else {
            EXPECT_EQ(request.path[0], 0);
        }
    }
}

TEST(DesktopFileDialog, WaitingIsCalledWhileTheDialogIsUp) {
    FakeDialog dialog;
    dialog.answer("", 1);
    // Must come before the dialog starts: the script loops for as long as the hold file exists.
    dialog.hold();
    int waits = 0;
    Request request;
    // Released from inside the wait: the dialog stays up for some tens of waiting calls.
    const auto result = gui::runDesktopFileDialog(request.select, request.path, [&] {
        // Only the tenth call releases, later ones just count. Without these calls the script
        // would never end.
        if (++waits == 10) dialog.release();
    });
    EXPECT_EQ(result, gui::DialogResult::kCancelled);
    // A lower bound, since waiting goes on until the released script has noticed and exited.
    EXPECT_GE(waits, 10);
}

}  // namespace
