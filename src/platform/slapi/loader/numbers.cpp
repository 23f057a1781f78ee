// SPDX-License-Identifier: MIT
#include "platform/slapi/loader/numbers.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tavrin::slapi::loader {
namespace {

// Parses whitespace-separated number lists from NUL-terminated text, appending to `out`. Blank
// text succeeds and adds nothing; a bad token returns false, with the numbers before it already
// appended.
inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

bool ParseDoubles(const char* text, std::vector<double>* out) {
  const char* p = text;
  const char* end = text + std::strlen(text);
  while (true) {
    while (p < end && IsSpace(*p)) ++p;
    if (p == end) return true;
    // std::from_chars does not take a leading plus sign.
    if (*p == '+') ++p;
    double value;
    const auto [next, ec] = std::from_chars(p, end, value);
    // from_chars also reads "inf" and "nan", and stops at the 'x' of "1.5x"; both cases are
    // refused here.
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
      // Checked after each digit, so the 64-bit value cannot wrap: 4294967295 passes, 4294967296
      // fails on its last digit.
      if (value > 0xFFFFFFFFu) return false;
      ++p;
    } while (*p >= '0' && *p <= '9');
    if (*p != '\0' && !IsSpace(*p)) return false;
    out->push_back(static_cast<std::uint32_t>(value));
  }
}

}  // namespace tavrin::slapi::loader
