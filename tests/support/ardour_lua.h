// Headless Ardour for the tests: finding ardour*-lua, the Dummy backend at a given rate, exports
// in 32-bit float WAV, and running a script in a fresh process with a private HOME and LV2_PATH.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/host/tool_runner.h"

namespace testsupport {

inline std::optional<std::string> findArdourLua() {
    for (int version = 9; version >= 6; --version) {
        const std::string lua = "/usr/bin/ardour" + std::to_string(version) + "-lua";
        if (access(lua.c_str(), X_OK) == 0) return lua;
    }
    return std::nullopt;
}

inline std::string luaQuoted(const std::string& s) { return "\"" + s + "\""; }

// Unbuffered output first: Ardour may crash after the script's work, and lines still buffered
// would be lost with it.
inline std::string ardourBackendLua(int rate, int block) {
    return "io.stdout:setvbuf(\"no\")\n"
           "local backend = AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
           "assert(backend, 'no dummy backend')\n"
           "backend:set_device_name(\"Silence\")\n"
           "backend:set_sample_rate(" + std::to_string(rate) + ")\n"
           "backend:set_buffer_size(" + std::to_string(block) + ")\n";
}

// Ardour's own 32-bit float WAV format as a user's export preset, in every version's folder
// under home; ardourExportLua selects it.
inline void writeFloatWavExportPreset(const std::filesystem::path& home) {
    const char* kPreset = R"(<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="5e9d3c1a-1b7e-4c2f-9a43-0d1c2b3a4f50" name="Float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="timespan" enabled="1"/>
  </ExportFilename>
</ExportPreset>
)";
    for (const char* version : {"ardour6", "ardour7", "ardour8", "ardour9"}) {
        const std::filesystem::path presets = home / ".config" / version / "export";
        std::filesystem::create_directories(presets);
        std::ofstream(presets / "float.preset") << kPreset;
    }
}

// The session `s`'s frames [0, frames) exported to folder/name.wav with that preset.
inline std::string ardourExportLua(const std::filesystem::path& folder, const std::string& name, size_t frames) {
    return "local e = s:simple_export()\n"
           "e:set_name(" + luaQuoted(name) + ")\n"
           "e:set_folder(" + luaQuoted(folder.string()) + ")\n"
           "e:set_range(0, " + std::to_string(frames) + ")\n"
           "assert(e:set_preset(\"5e9d3c1a-1b7e-4c2f-9a43-0d1c2b3a4f50\"), 'no export preset')\n"
           "assert(e:check_outputs(), 'no outputs')\n"
           "assert(e:run_export(), 'export failed')\n";
}

struct ArdourRun {
    testtool::Result result;
    bool finished = false;  // the script printed its last line
    int attempts = 0;
};

// Runs `script` (saved as dir/name.lua) to its end. ardour*-lua now and then aborts with a
// corrupted heap, with our plug-in, with another one or with none, mostly soon after an export;
// a run that dies by a signal before the end is tried again, after `prepare` (also called before
// the first) has cleared what it may have left. A failed assertion (exit 1) or a timeout (124)
// is not tried again.
inline ArdourRun runArdourLua(const std::string& lua, const std::filesystem::path& dir, const std::string& name,
                              const std::string& script, const std::filesystem::path& home,
                              const std::filesystem::path& lv2Path, const std::function<void()>& prepare = {}) {
    const std::filesystem::path path = dir / (name + ".lua");
    std::ofstream(path) << script << "print('script done')\n";
    ArdourRun run;
    constexpr int kAttempts = 3;
    while (run.attempts < kAttempts) {
        ++run.attempts;
        if (prepare) prepare();
        run.result = testtool::run({"timeout", "240", lua, path.string()},
                                   {{"HOME", home.string()}, {"LV2_PATH", lv2Path.string()}});
        run.finished = run.result.out.find("script done") != std::string::npos;
        // timeout(1) passes a signal on as 128 + its number.
        const bool crashed = run.result.status == -1 || (run.result.status > 128 && run.result.status < 160);
        if (run.finished || !crashed) break;
        const std::string& out = run.result.out;
        const size_t lastLine = out.find_last_of('\n', out.empty() ? 0 : out.size() - 2);
        std::fprintf(stderr, "%s: ardour*-lua died (attempt %d) after \"%s\": %s\n", name.c_str(), run.attempts,
                     out.substr(lastLine == std::string::npos ? 0 : lastLine + 1).c_str(),
                     run.result.err.substr(run.result.err.size() > 300 ? run.result.err.size() - 300 : 0).c_str());
    }
    return run;
}

}  // namespace testsupport
