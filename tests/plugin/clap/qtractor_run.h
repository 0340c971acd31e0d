// Qtractor 0.9.31 headless for the tests: a session of the test's own played under Xvfb on a
// private JACK server with the dummy backend, in a mount namespace of its own, with an ALSA
// sequencer stand-in where the machine has none. The run waits, once Qtractor's ports are up and
// the test's own step is done, until the test has finished with it; it is ended by PID.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/private_jack.h"

namespace claptest {

// Qt's qCompress: the length in four big-endian bytes, then a zlib stream; then base64, as
// Qtractor keeps a CLAP state in its session.
inline std::string qCompressBase64(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(4 + size);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    out[0] = static_cast<uint8_t>(n >> 24);
    out[1] = static_cast<uint8_t>(n >> 16);
    out[2] = static_cast<uint8_t>(n >> 8);
    out[3] = static_cast<uint8_t>(n);
    EXPECT_EQ(compress(out.data() + 4, &size, bytes.data(), static_cast<uLong>(bytes.size())), Z_OK);
    out.resize(4 + size);
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < out.size(); i += 3) {
        const uint32_t b = (uint32_t{out[i]} << 16) | (i + 1 < out.size() ? uint32_t{out[i + 1]} << 8 : 0) |
                           (i + 2 < out.size() ? uint32_t{out[i + 2]} : 0);
        text += kDigits[(b >> 18) & 63];
        text += kDigits[(b >> 12) & 63];
        text += i + 1 < out.size() ? kDigits[(b >> 6) & 63] : '=';
        text += i + 2 < out.size() ? kDigits[b & 63] : '=';
    }
    return text;
}

// A plug-in element of the session, with its state.
inline std::string pluginElement(const std::vector<uint8_t>& state) {
    return "     <plugin type=\"CLAP\">\n"
           "      <filename>" SEQSYNTH_CLAP "</filename>\n"
           "      <index>0</index>\n      <label>seqsynth</label>\n      <preset></preset>\n"
           "      <direct-access-param>-1</direct-access-param>\n      <activated>1</activated>\n"
           "      <configs>\n       <config key=\"state\">" + qCompressBase64(state) + "</config>\n      </configs>\n"
           "     </plugin>\n";
}

// A MIDI track whose clip plays `midiFile` (`length` samples from the start) into an instance
// with `state`, its sound on a bus of its own, "Keys".
struct KeysTrack {
    std::vector<uint8_t> state;
    std::string midiFile;
    uint32_t length = 0;
};

// A session at 44100 Hz and `tempo` with an instance on the Master bus, and the keys' track.
inline std::string session(const std::string& directory, int tempo, const std::vector<uint8_t>& masterState,
                           const std::optional<KeysTrack>& keys = std::nullopt) {
    std::ostringstream s;
    s << "<!DOCTYPE qtractorSession>\n"
         "<session version=\"Qtractor 0.9.31\" name=\"clap\">\n"
         " <properties>\n  <directory>" << directory << "</directory>\n"
         "  <sample-rate>44100</sample-rate>\n  <tempo>" << tempo << "</tempo>\n"
         "  <ticks-per-beat>960</ticks-per-beat>\n  <beats-per-bar>4</beats-per-bar>\n"
         "  <beat-divisor>2</beat-divisor>\n </properties>\n"
         " <devices>\n  <audio-engine>\n"
         "   <audio-bus mode=\"duplex\" name=\"Master\">\n"
         "    <monitor>0</monitor>\n    <channels>2</channels>\n    <auto-connect>0</auto-connect>\n"
         "    <input-gain>1</input-gain>\n    <input-panning>0</input-panning>\n"
         "    <output-gain>1</output-gain>\n    <output-panning>0</output-panning>\n"
         "    <output-plugins>\n" << pluginElement(masterState) << "    </output-plugins>\n"
         "   </audio-bus>\n";
    if (keys)
        s << "   <audio-bus mode=\"output\" name=\"Keys\">\n"
             "    <monitor>0</monitor>\n    <channels>2</channels>\n    <auto-connect>0</auto-connect>\n"
             "    <output-gain>1</output-gain>\n    <output-panning>0</output-panning>\n"
             "   </audio-bus>\n";
    s << "  </audio-engine>\n"
         "  <midi-engine>\n   <midi-bus mode=\"duplex\" name=\"Master\">\n    <midi-sysex-list/>\n"
         "   </midi-bus>\n  </midi-engine>\n"
         " </devices>\n";
    if (!keys) {
        s << " <tracks/>\n</session>\n";
        return s.str();
    }
    s << " <tracks>\n  <track name=\"Keys\" type=\"midi\">\n"
         "   <state>\n    <mute>0</mute>\n    <solo>0</solo>\n    <record>0</record>\n    <monitor>0</monitor>\n"
         "    <active>1</active>\n    <input-bus name=\"Master\"/>\n    <output-bus name=\"Master\"/>\n"
         "    <midi-omni>1</midi-omni>\n    <midi-channel>0</midi-channel>\n   </state>\n"
         "   <view>\n    <height>96</height>\n   </view>\n"
         // The plug-ins' sound goes to the bus their list names.
         "   <plugins>\n    <audio-output-bus>0</audio-output-bus>\n"
         "    <audio-output-bus-name>Keys</audio-output-bus-name>\n"
         "    <audio-output-auto-connect>0</audio-output-auto-connect>\n" << pluginElement(keys->state)
      << "   </plugins>\n"
         "   <clips>\n    <clip name=\"keys\">\n     <properties>\n      <start>0</start>\n"
         "      <offset>0</offset>\n      <length>" << keys->length << "</length>\n      <gain>1</gain>\n"
         "     </properties>\n     <midi-clip>\n      <filename>" << keys->midiFile << "</filename>\n"
         "      <track-channel>0</track-channel>\n     </midi-clip>\n    </clip>\n   </clips>\n"
         "  </track>\n </tracks>\n</session>\n";
    return s.str();
}

// Every plug-in list in Qtractor's windows is drawn in this colour where it holds no item, so
// that a test finds the plug-ins' items on the screen.
constexpr uint32_t kPluginListColour = 0xff00ff;

class QtractorRun {
public:
    QtractorRun() = default;
    QtractorRun(const QtractorRun&) = delete;
    QtractorRun& operator=(const QtractorRun&) = delete;
    ~QtractorRun() { stop(); }

    // Qtractor on `sessionText` in `dir` (its home, logs and files), on X display `display`.
    // Once at least `ports` of JACK's port names match the grep pattern `portPattern`, the shell
    // step `whenUp` runs and sets R, its status. The mixer window is shown.
    bool start(const std::string& dir, const std::string& display, const std::string& sessionText,
               const std::string& portPattern, int ports, const std::string& whenUp) {
        dir_ = dir;
        std::ofstream(dir + "/clap.qtr") << sessionText;
        std::ofstream(dir + "/marks.qss") << "qtractorPluginListView { background: #" << std::hex << kPluginListColour
                                          << "; }\n";
        const std::string preload = access("/dev/snd/seq", R_OK | W_OK) == 0 ? "" : SEQSYNTH_ALSA_SEQ_STUB;
        std::ostringstream s;
        s << "set -u\n"
             "export DISPLAY='" << display << "' HOME='" << dir << "/home' XDG_CONFIG_HOME='" << dir << "/home/.config'\n"
             "mkdir -p \"$XDG_CONFIG_HOME/rncbc.org\"\n"
             // Qtractor's own output in its log, not in its messages window.
             "printf '[Geometry]\\nqtractorMixer\\\\visible=true\\n[Options]\\nDisplay\\\\StdoutCapture=false\\n' "
             "> \"$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf\"\n"
          << testsupport::privateJackStart("seqsynth-clap-qtractor", dir + "/jackd.log")
          << (preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ") << "qtractor -stylesheet '" << dir
          << "/marks.qss' '" << dir << "/clap.qtr' > '" << dir << "/qtractor.log' 2>&1 &\n"
             "Q=$!\n"
             "i=0; while [ $i -lt 900 ] && [ \"$(jack_lsp | grep -c '" << portPattern << "')\" -lt " << ports
          << " ]; do\n  sleep 0.1; i=$((i+1)); done\n"
             "jack_lsp > '" << dir << "/ports.txt'\n"
             "if [ \"$(grep -c '" << portPattern << "' '" << dir << "/ports.txt')\" -ge " << ports << " ]; then\n"
          << whenUp << "else R=5; fi\n"
             "echo $R > '" << dir << "/ready.new'; mv '" << dir << "/ready.new' '" << dir << "/ready'\n"
             "i=0; while [ ! -e '" << dir << "/stop' ] && [ $i -lt 2400 ]; do sleep 0.1; i=$((i+1)); done\n"
             // Qtractor would ask whether to save the session it thinks changed, and nobody answers.
             "kill -9 $Q 2>/dev/null; wait $Q 2>/dev/null\n"
          << testsupport::kPrivateJackStop << "exit $R\n";
        std::ofstream(dir + "/run.sh") << s.str();
        const std::string script = dir + "/run.sh", log = dir + "/run.log";
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            // timeout ends the whole process group, Qtractor and the server with it.
            execlp("timeout", "timeout", "300", "unshare", "--mount", "sh", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid_ > 0;
    }

    // The status of the step run once the ports were up (5: they never came), or the script's
    // own where it ended before (90, 91: no private JACK server); nullopt if neither came within
    // `seconds`.
    std::optional<int> ready(int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream file(dir_ + "/ready");
            int status = 0;
            if (file >> status) return status;
            if (pid_ > 0) {
                int exited = 0;
                if (waitpid(pid_, &exited, WNOHANG) == pid_) {
                    pid_ = -1;
                    return WIFEXITED(exited) ? WEXITSTATUS(exited) : 128;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // Tells the script to end Qtractor and the server; stop waits for it.
    void requestStop() {
        if (pid_ > 0) std::ofstream(dir_ + "/stop").put('\n');
    }
    // Qtractor and the server ended, by the script, or by timeout's signal if it takes too long.
    void stop() {
        if (pid_ <= 0) return;
        requestStop();
        for (int signal : {0, SIGTERM, SIGKILL}) {
            if (signal != 0) kill(pid_, signal);
            for (int i = 0; i < 100; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    // One of the run's files, for a failure's message.
    std::string log(const char* name) const {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return std::string(name) + ":\n" + text.str();
    }
    std::string logs() const { return log("run.log") + log("ports.txt") + log("qtractor.log") + log("jackd.log"); }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

}  // namespace claptest
