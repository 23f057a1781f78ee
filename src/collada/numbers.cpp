// SPDX-License-Identifier: MIT
#include "collada/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavrin::slapi::loader {
namespace {

inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Short decimals ("-12.375") are exact as an integer below 2^53 and a power of ten up to
// 1e22, so one correctly rounded division gives the very double a full conversion gives.
// Anything else (exponents, long mantissas) is left to std::from_chars.
inline bool ShortDecimal(const char** cursor, const char* end, double* out) {
  const char* p = *cursor;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t mantissa = 0;
  int digits = 0, fraction = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
    ++digits;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && *p >= '0' && *p <= '9') {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p++ - '0');
      ++digits;
      ++fraction;
    }
  }
  if (digits == 0 || digits > 15 || (p < end && !IsSpace(*p))) return false;
  const double value = static_cast<double>(mantissa) / kPowersOfTen[fraction];
  *out = negative ? -value : value;
  *cursor = p;
  return true;
}

}  // namespace

bool ParseDoubles(const char* text, std::vector<double>* out) {
  const char* p = text;
  const char* end = text + std::strlen(text);
  while (true) {
    while (p < end && IsSpace(*p)) ++p;
    if (p == end) return true;
    double value;
    if (ShortDecimal(&p, end, &value)) {
      out->push_back(value);
      continue;
    }
    if (*p == '+') ++p;
    const auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || !std::isfinite(value) || (next < end && !IsSpace(*next))) return false;
    out->push_back(value);
    p = next;
  }
}

bool ParseUints(const char* text, std::vector<std::uint32_t>* out) {
  const char* p = text;
  while (true) {
    while (IsSpace(*p)) ++p;
    if (*p == '\0') return true;
    if (*p < '0' || *p > '9') return false;
    std::uint64_t value = 0;
    do {
      value = value * 10 + static_cast<std::uint64_t>(*p - '0');
      if (value > 0xFFFFFFFFu) return false;
      ++p;
    } while (*p >= '0' && *p <= '9');
    if (*p != '\0' && !IsSpace(*p)) return false;
    out->push_back(static_cast<std::uint32_t>(value));
  }
}

}  // namespace tavrin::slapi::loader
