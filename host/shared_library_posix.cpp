// Dynamic libraries through dlopen.
#include "host/shared_library.h"

#include <dlfcn.h>

namespace vsthost {

// Thin wrappers over dlopen, dlsym and dlclose; a failed open reports dlerror's text, or the path.
void* openLibrary(const std::string& path, std::string& error) {
    // Clears any older error, so the text read after dlopen belongs to it.
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
