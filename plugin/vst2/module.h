// The loaded module's identity, stored when the library is loaded.
#pragma once

// Path of the shared object this code was loaded from, or an empty text.
const char* seqSynthModulePath();
// Base address at which it was loaded (the module's handle on this platform).
void* seqSynthModuleBase();
