// Runs a program as a user would, capturing its exit status, stdout, stderr and peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_helpers.h"

namespace testtool {

struct Result {
    int status = -1;  // exit code, or -1 when killed by a signal
    std::string out;
    std::string err;
    long maxRssKb = 0;  // the child's peak resident memory
};

inline std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A child started and not yet waited for; its output goes to files in a private folder.
class Child {
public:
    // env: extra NAME=VALUE settings for the child; stdinText is fed on its standard input;
    // inChild runs in the child just before the program starts (limits, a terminal as stdout).
    Child(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {},
          const std::string& stdinText = "", const std::function<void()>& inChild = {}) {
        if (dir_.path().empty()) return;
        std::ofstream(path("in")) << stdinText;
        pid_ = fork();
        if (pid_ == 0) {
            int in = open(path("in").c_str(), O_RDONLY);
            int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            if (inChild) inChild();
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const { return pid_; }

    Result wait() { return collect(0); }

    // The result if the child ends within that time; else nothing, and it still runs.
    std::optional<Result> waitFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
            Result r = collect(WNOHANG);
            if (pid_ == 0) return r;
            usleep(10000);
        }
        return std::nullopt;
    }

private:
    Result collect(int options) {
        Result result;
        if (pid_ <= 0) return result;
        int status = 0;
        rusage usage{};
        if (wait4(pid_, &status, options, &usage) == 0) return result;
        pid_ = 0;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.maxRssKb = usage.ru_maxrss;
        result.out = readAll(path("out"));
        result.err = readAll(path("err"));
        return result;
    }

    std::string path(const char* name) const { return dir_.file(name); }

    const testsupport::TempDir dir_{"tool_runner"};  // the child's input and outputs
    pid_t pid_ = -1;
};

inline Result run(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& env = {},
                  const std::string& stdinText = "") {
    return Child(args, env, stdinText).wait();
}

}  // namespace testtool
