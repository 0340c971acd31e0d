// A JACK server of a test's own, started by a shell script that runs under `unshare --mount`:
// a private tmpfs on /dev/shm keeps the server out of the machine's registry, a fixed name lets
// the script's clients find it, and it is ended by its PID, never by name.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The script's opening (the script needs jackd and jack_wait): jackd on the dummy backend at 44100 Hz in blocks of 512, its output in
// `log`, running as $J once the server answers. The script exits 90 where it cannot mount its
// own /dev/shm (not root), 91 where the server does not answer within 30 s.
inline std::string privateJackStart(const std::string& serverName, const std::string& log) {
    return "mount -t tmpfs none /dev/shm || exit 90\n"
           "export JACK_DEFAULT_SERVER=" + serverName + " JACK_NO_AUDIO_RESERVATION=1\n"
           "jackd --no-realtime -d dummy -r 44100 -p 512 >'" + log + "' 2>&1 & J=$!\n"
           "jack_wait -w -t 30 >/dev/null || { kill $J; wait $J; exit 91; }\n";
}

// Ends the server started by privateJackStart and waits for it. A server whose client was
// killed sometimes takes seconds to go: after a second a watchdog kills it outright (its files
// are in the script's own /dev/shm).
inline const char* const kPrivateJackStop =
    "kill $J 2>/dev/null; (sleep 1; kill -9 $J 2>/dev/null) & K=$!; wait $J 2>/dev/null; kill $K 2>/dev/null\n";

// The command line that runs `script` by bash in a mount namespace of its own, killed after
// `seconds`.
inline std::vector<std::string> privateJackCommand(int seconds, const std::string& script) {
    return {"timeout", std::to_string(seconds), "unshare", "--mount", "bash", "-c", script};
}

}  // namespace testsupport
