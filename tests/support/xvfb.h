// A private X server for tests: Xvfb on a display number it picks itself, with one connection
// held open so that it does not reset between the tests that use it. Link libX11.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

// Declared as Xlib declares them, so that including this header does not bring in Xlib's macros
// (None, Bool, Status), which clash with other headers.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char*);
int XCloseDisplay(_XDisplay*);
}

namespace testsupport {

// Whether program is an executable in one of PATH's folders.
inline bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    const std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Xvfb tells its display number through a pipe once it accepts connections (-displayfd), so
// programs started side by side never end up on one server. display() is empty while none runs.
class Xvfb {
public:
    struct Later {};
    // screen: WIDTHxHEIGHTxDEPTH; a window is only read back where it lies on the screen.
    explicit Xvfb(std::string screen = "1024x768x24") : screen_(std::move(screen)) { start(); }
    explicit Xvfb(Later) {}
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool start() {
        if (!display_.empty()) return true;
        int ends[2];
        if (pipe(ends) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            close(ends[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen_.c_str(), "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        if (pid_ < 0) {
            close(ends[0]);
            return false;
        }
        // The number ends with a newline; end of file means the server died.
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
        const std::string name = ":" + number;
        for (int attempt = 0; attempt < 200; ++attempt) {
            // Held open: Xvfb resets itself whenever its last client leaves.
            if ((probe_ = XOpenDisplay(name.c_str()))) {
                display_ = name;
                return true;
            }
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
        display_.clear();
    }

    // ":N", for XOpenDisplay or DISPLAY.
    const std::string& display() const { return display_; }

private:
    std::string screen_ = "1024x768x24";
    pid_t pid_ = -1;
    std::string display_;
    _XDisplay* probe_ = nullptr;
};

}  // namespace testsupport
