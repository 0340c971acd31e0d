// A folder of the test's own for the user's settings (XDG_CONFIG_HOME), so that a zoom the test
// picks reaches no other test and no one's real settings. Gone again when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "tests/support/test_helpers.h"

class PrivateConfig {
public:
    PrivateConfig() { setenv("XDG_CONFIG_HOME", folder_.c_str(), 1); }
    PrivateConfig(const PrivateConfig&) = delete;
    PrivateConfig& operator=(const PrivateConfig&) = delete;

    // Where the editor keeps the zoom, and what it wrote there.
    std::string file() const { return folder_ + "/seqsynth/editor.conf"; }
    std::string contents() const {
        std::ifstream in(file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    const testsupport::TempDir tmp_{"seqsynth-zoom"};
    const std::string folder_ = tmp_.path();
};
