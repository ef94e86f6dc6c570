#include "net/one_decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

namespace {

constexpr int kFractionBits = 52;
constexpr int kExponentBias = 1075;  // the exponent of the integer significand's lowest bit
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;

char* WriteUnsigned(char* out, std::uint64_t number) {
  return std::to_chars(out, out + 20, number).ptr;
}

constexpr std::uint32_t kLimbBase = 1000000000;
constexpr int kLimbDigits = 9;

char* WritePaddedLimb(char* out, std::uint32_t limb) {
  for (int i = kLimbDigits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + limb % 10);
    limb /= 10;
  }
  return out + kLimbDigits;
}

// significand * 2^exponent, which can run to 309 digits: written from base-10^9 limbs doubled
// in place.
char* WriteTimesPowerOfTwo(char* out, std::uint64_t significand, int exponent) {
  std::array<std::uint32_t, (DBL_MAX_10_EXP + 1 + kLimbDigits - 1) / kLimbDigits> limbs{};  // lowest first
  std::size_t used = 0;
  for (; significand != 0; significand /= kLimbBase) limbs[used++] = static_cast<std::uint32_t>(significand % kLimbBase);
  while (exponent > 0) {
    // A limb times 2^32 plus a carry stays below 2^64.
    const int shift = std::min(exponent, 32);
    exponent -= shift;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < used; ++i) {
      const std::uint64_t product = (std::uint64_t{limbs[i]} << shift) + carry;
      limbs[i] = static_cast<std::uint32_t>(product % kLimbBase);
      carry = product / kLimbBase;
    }
    for (; carry != 0; carry /= kLimbBase) limbs[used++] = static_cast<std::uint32_t>(carry % kLimbBase);
  }
  out = WriteUnsigned(out, limbs[used - 1]);
  for (std::size_t i = used - 1; i-- > 0;) out = WritePaddedLimb(out, limbs[i]);
  return out;
}

}  // namespace

char* WriteOneDecimal(char* out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if ((bits >> 63) != 0) *out++ = '-';
  const auto biasedExponent = static_cast<int>((bits >> kFractionBits) & 0x7ff);
  const std::uint64_t fraction = bits & kFractionMask;
  if (biasedExponent == 0x7ff) {
    const char* const text = fraction == 0 ? "inf" : "nan";
    return std::copy_n(text, 3, out);
  }
  // value = significand * 2^exponent exactly.
  const std::uint64_t significand = biasedExponent == 0 ? fraction : fraction | (kFractionMask + 1);
  const int exponent = (biasedExponent == 0 ? 1 : biasedExponent) - kExponentBias;

  if (exponent >= 0) {
    out = exponent <= 63 - kFractionBits - 1 ? WriteUnsigned(out, significand << exponent)
                                             : WriteTimesPowerOfTwo(out, significand, exponent);
    return std::copy_n(".0", 2, out);
  }
  // With 58 or more bits after the point the value is below 2^53 / 2^58 = 1/32, less than half a
  // tenth: it rounds to 0.0.
  const int shift = -exponent;
  std::uint64_t whole = 0;
  std::uint64_t tenths = 0;
  if (shift < 58) {
    whole = significand >> shift;
    // The fraction times ten, over 2^shift: below 2^62, so exact in 64 bits.
    const std::uint64_t scaled = (significand - (whole << shift)) * 10;
    tenths = scaled >> shift;
    const std::uint64_t rest = scaled - (tenths << shift);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (tenths & 1) != 0)) ++tenths;
    if (tenths == 10) {
      tenths = 0;
      ++whole;
    }
  }
  out = WriteUnsigned(out, whole);
  *out++ = '.';
  *out++ = static_cast<char>('0' + tenths);
  return out;
}
