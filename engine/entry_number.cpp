// Reading the number typed into an entry field.
#include "engine/entry_number.h"

#include <charconv>
#include <limits>
#include <system_error>

// Finds the end of the number by hand, then has std::from_chars convert just that span. The sign
// is taken off first because from_chars accepts no leading plus. On false, number is left
// untouched.
bool readEntryNumber(const char* text, float& number) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* start = p;
    size_t digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return false;
    const char* end = p;
    bool exponentNegative = false;
    if (*p == 'e' || *p == 'E') {
        // The exponent counts once a digit follows it, so "5e" and "5e+" read as 5 with end still
        // before the e.
        const char* q = p + 1;
        if (*q == '+' || *q == '-') exponentNegative = *q++ == '-';
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9') ++q;
            end = q;
        }
    }
    float magnitude = 0.0f;
    const auto result = std::from_chars(start, end, magnitude, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Only an exponent takes 11 characters out of range: up to infinity or down to zero.
        magnitude = exponentNegative ? 0.0f : std::numeric_limits<float>::infinity();
    } else if (result.ec != std::errc{}) {
        return false;
    }
    // Zero keeps its sign: "-0" gives -0.0, which compares equal to 0.
    number = negative ? -magnitude : magnitude;
    return true;
}
