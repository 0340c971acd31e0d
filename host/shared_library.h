// The platform's dynamic-library calls behind the loader: dlopen on Linux, LoadLibrary on Windows.
#pragma once

#include <string>

namespace vsthost {

// Characters that end a directory in a plug-in path.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "/\\";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// Loads the library with all its symbols resolved now; on failure null, and error says why.
void* openLibrary(const std::string& path, std::string& error);
// An exported function or object of an open library, or null.
void* librarySymbol(void* library, const char* name);
void closeLibrary(void* library);

}  // namespace vsthost
