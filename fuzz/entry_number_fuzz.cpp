// Fuzzes the entry-field number reader: any text, no crash or undefined behaviour, and for texts
// made only of number characters the same float as the C library's strtof.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/entry_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fields hand over at most 11 characters; longer texts still must not break the reader.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // up to the first zero, as a field's text
    float number = 0.0f;
    const bool read = readEntryNumber(text.c_str(), number);
    if (read && std::isnan(number)) std::abort();

    const bool plain = text.find_first_not_of("0123456789.eE+- \t") == std::string::npos;
    if (!plain) return 0;
    errno = 0;
    char* end = nullptr;
    const float reference = std::strtof(text.c_str(), &end);
    const bool referenceRead = end != text.c_str();
    if (read != referenceRead) std::abort();
    // Out of range both give infinity, or both something of no size: only exact values compare.
    if (read && errno != ERANGE && std::memcmp(&number, &reference, sizeof(float)) != 0) std::abort();
    return 0;
}
