// What seqsynth-render does differently on Linux and on Windows: where the plug-in is looked
// for, how stdout is set aside, running sox, and the words of its help.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vsthost {

// The first seqsynth plug-in in this platform's usual places, or "" if none; every path tried
// is added to looked.
std::string defaultPluginPath(std::vector<std::string>& looked);
// The plug-in's file name as the not-found message names it ("seqsynth.so", "seqsynth.dll").
const char* defaultPluginName();

// Points stdout at stderr, so that whatever the plug-in prints stays out of the reports, and
// returns a stream on the original stdout (stdout itself if that cannot be done).
std::FILE* moveStdoutToStderr();
bool isTerminal(std::FILE* stream);
// Writes to stderr without stdio, so that a signal handler may call it.
void writeToStderr(const char* text, size_t size);

// Whether an executable of that name lies on PATH.
bool programOnPath(const std::string& name);
// Runs args[0] (looked up on PATH) with the rest as its arguments and waits: its exit status,
// or -1 if it could not be started or did not exit normally.
int runProgram(const std::vector<std::string>& args);

// Help texts that name the platform.
struct PlatformHelp {
    const char* description;  // of the whole tool
    const char* plugin;       // of --plugin
    const char* editor;       // of --editor
};
const PlatformHelp& platformHelp();

}  // namespace vsthost
