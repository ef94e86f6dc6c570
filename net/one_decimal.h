// A double written as printf's "%.1f" writes it in the "C" locale, exactly: the binary value
// rounded to one decimal, a tie to the even digit; "-" for a negative sign (also of zero), and
// "inf" and "nan" for those. Integer arithmetic only, so that the program does not carry the
// tables of a shortest-digits floating-point formatter for one digit after the point.
#pragma once

#include <cfloat>
#include <cstddef>

// The most characters WriteOneDecimal writes: a sign, the largest double's integer digits, the
// point and one decimal.
inline constexpr std::size_t kOneDecimalMaxSize = 1 + (DBL_MAX_10_EXP + 1) + 2;

// Writes `value` at `out`, which must have room for kOneDecimalMaxSize characters; returns the
// end of what it wrote.
char* WriteOneDecimal(char* out, double value);
