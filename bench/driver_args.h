// What the instruction-count drivers take (scripts/count-instructions): MODULE SAMPLES BLOCK, and
// CHANGE_EVERY_BLOCK=1 in the environment for a change of the output volume in every block.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

struct DriverArgs {
    void* module;  // opened
    long samples;
    int32_t block;
    bool change;
};

// Nullopt after saying why on stderr.
inline std::optional<DriverArgs> driverArgs(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE SAMPLES BLOCK\n", argv[0]);
        return std::nullopt;
    }
    const long samples = std::atol(argv[2]);
    const int32_t block = std::atoi(argv[3]);
    if (samples < 0 || block <= 0) {
        std::fprintf(stderr, "SAMPLES must be 0 or more and BLOCK more than 0\n");
        return std::nullopt;
    }
    const char* changeEnv = std::getenv("CHANGE_EVERY_BLOCK");
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return std::nullopt;
    }
    return DriverArgs{module, samples, block, changeEnv && std::strcmp(changeEnv, "1") == 0};
}
