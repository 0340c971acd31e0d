// Reading the number typed into an entry field, as "%f" would, locale-free.
#pragma once

// A leading decimal number: blanks skipped, a sign, digits with an optional point and fraction,
// an optional exponent; whatever follows is ignored. False when the text does not begin with a
// number. No "inf", "nan" or hexadecimal forms; an exponent beyond float range gives infinity
// or zero.
bool readEntryNumber(const char* text, float& number);
