// A stand-in for the desktop's dialog programs: a small script named zenity or kdialog in a
// folder of its own that is made the whole PATH. It records its arguments one to a line,
// optionally waits for a file to appear, prints the prepared answer and exits with the
// prepared status.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_helpers.h"

class FakeDialog {
public:
    // program: "zenity" or "kdialog".
    explicit FakeDialog(const char* program = "zenity") {
        add(program);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", dir_.c_str(), 1);
    }
    ~FakeDialog() { setenv("PATH", savedPath_.c_str(), 1); }

    // Another program of the same kind in the folder (executable unless told otherwise).
    void add(const char* program, bool executable = true) {
        const std::string path = dir_ + "/" + program;
        std::ofstream(path) << "#!/bin/sh\n"
                               "d=${0%/*}\n"
                               ": > \"$d/args\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/args\"; done\n"
                               "while [ -e \"$d/hold\" ]; do /bin/sleep 0.02; done\n"
                               "/bin/cat \"$d/answer\" 2>/dev/null\n"
                               "exit $(/bin/cat \"$d/status\" 2>/dev/null || echo 0)\n";
        chmod(path.c_str(), executable ? 0755 : 0644);
    }

    void answer(const std::string& bytes, int status = 0) {
        std::ofstream(dir_ + "/answer", std::ios::binary) << bytes;
        std::ofstream(dir_ + "/status") << status;
    }
    // While held, the dialog stays open; release lets it answer.
    void hold() { std::ofstream(dir_ + "/hold") << ""; }
    void release() { unlink((dir_ + "/hold").c_str()); }
    bool started() const { return access((dir_ + "/args").c_str(), F_OK) == 0; }

    std::vector<std::string> arguments() const {
        std::ifstream in(dir_ + "/args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    const std::string& dir() const { return dir_; }

private:
    const testsupport::TempDir tmp_{"seqsynth_dialog"};
    const std::string dir_ = tmp_.path();
    std::string savedPath_;
};
