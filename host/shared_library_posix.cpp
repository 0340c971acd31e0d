// Dynamic libraries through dlopen.
#include "host/shared_library.h"

#include <dlfcn.h>
#include <unistd.h>

namespace vsthost {

void* openLibrary(const std::string& path, std::string& error) {
    dlerror();
    // dlopen looks for a name without a slash in the system's library folders, never here: a
    // file of that name in the current folder is what was meant.
    const bool here = path.find('/') == std::string::npos && access(path.c_str(), F_OK) == 0;
    void* library = dlopen((here ? "./" + path : path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : path;
    }
    return library;
}

void* librarySymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void closeLibrary(void* library) {
    dlclose(library);
}

}  // namespace vsthost
