// clap.log, which the CLAP headers Debian ships leave out: the host's log, callable from any
// thread. The layout is the CLAP 1.x ABI's.
#pragma once

#include <clap/host.h>

#include <cstdint>

inline constexpr char CLAP_EXT_LOG[] = "clap.log";

enum : int32_t {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
using clap_log_severity = int32_t;

struct clap_host_log_t {
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* message);
};
