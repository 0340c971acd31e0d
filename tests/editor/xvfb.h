// A private X server for the tests that need one: the first free display number, held open
// so the server does not reset between tests.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// One Xvfb for the whole suite. The server picks a free display number itself and tells it
// through a pipe: suites started side by side never end up on one server.
class Xvfb {
public:
    bool start() {
        int ends[2];
        if (pipe(ends) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        if (pid_ < 0) {
            close(ends[0]);
            return false;
        }
        std::string number;
        for (;;) {
            pollfd fd{ends[0], POLLIN, 0};
            if (poll(&fd, 1, 10000) <= 0) break;
            char c = 0;
            if (read(ends[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(ends[0]);
        if (number.empty()) {
            stop();
            return false;
        }
        name_ = ":" + number;
        for (int attempt = 0; attempt < 200; ++attempt) {
            // Held open: Xvfb resets itself whenever its last client leaves.
            if ((probe_ = XOpenDisplay(name_.c_str()))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        stop();
        return false;
    }
    void stop() {
        if (probe_) XCloseDisplay(probe_);
        probe_ = nullptr;
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* probe_ = nullptr;
};

// A suite on one private server. Each test gets its own connection and a mapped parent window,
// as a host would give the editor; both go again when the test ends.
class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!onPath("Xvfb")) return;
        server_ = new Xvfb;
        if (!server_->start()) {
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (server_) server_->stop();
        delete server_;
        server_ = nullptr;
    }

    // Call from SetUp, then check IsSkipped() / HasFatalFailure().
    void openParent(int width, int height) {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        setenv("DISPLAY", server_->name().c_str(), 1);
        display = XOpenDisplay(server_->name().c_str());
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0,
                                     BlackPixel(display, 0), WhitePixel(display, 0));
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void closeParent() {
        if (display) {
            if (parent) XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        display = nullptr;
        parent = 0;
    }

    static inline Xvfb* server_ = nullptr;
    Display* display = nullptr;
    Window parent = 0;
};

}  // namespace
