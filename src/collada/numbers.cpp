// SPDX-License-Identifier: MIT
#include "collada/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/thread/parallel.h"

namespace tavrin::collada {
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

// The doubles of [p, end), where `end` is a blank or the text's end.
bool DoublesIn(const char* p, const char* end, std::vector<double>* out) {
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

// The integers of [p, end), where `end` is a blank or the text's end (its terminator stops
// every number before it).
bool UintsIn(const char* p, const char* end, std::vector<std::uint32_t>* out) {
  while (true) {
    while (p < end && IsSpace(*p)) ++p;
    if (p >= end) return true;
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

// Texts this long are split at blanks into pieces parsed side by side: the numbers of a piece
// are the ones the whole parse finds there, so the list is the same, in order.
constexpr std::size_t kSplitBytes = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

template <typename T, typename Parse>
bool ParseList(const char* text, std::vector<T>* out, unsigned threads_given, Parse parse) {
  const std::size_t head = ::strnlen(text, kSplitBytes);
  const bool long_text = head == kSplitBytes;
  const char* end = long_text ? text + head + std::strlen(text + head) : text + head;
  const unsigned threads = long_text ? threads_given : 1;
  if (threads <= 1) return parse(text, end, out);
  const std::size_t size = static_cast<std::size_t>(end - text);
  const std::size_t count = std::min<std::size_t>(threads, size / kPieceBytes);
  std::vector<const char*> cuts{text};
  for (std::size_t k = 1; k < count; ++k) {
    const char* cut = std::max(text + size / count * k, cuts.back());
    while (cut < end && !IsSpace(*cut)) ++cut;
    cuts.push_back(cut);
  }
  cuts.push_back(end);
  std::vector<std::vector<T>> pieces(cuts.size() - 1);
  std::vector<char> ok(pieces.size(), 0);
  platform::ParallelFor(pieces.size(), threads, [&](std::size_t k) {
    // About one number per eight bytes of text saves most of the regrowing.
    pieces[k].reserve(static_cast<std::size_t>(cuts[k + 1] - cuts[k]) / 8);
    ok[k] = parse(cuts[k], cuts[k + 1], &pieces[k]);
  });
  std::size_t total = out->size();
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!ok[k]) return false;
    total += pieces[k].size();
  }
  out->reserve(total);
  for (const std::vector<T>& piece : pieces) out->insert(out->end(), piece.begin(), piece.end());
  return true;
}

}  // namespace

bool ParseDoubles(const char* text, std::vector<double>* out, unsigned threads) {
  return ParseList(text, out, threads, DoublesIn);
}

bool ParseUints(const char* text, std::vector<std::uint32_t>* out, unsigned threads) {
  return ParseList(text, out, threads, UintsIn);
}

}  // namespace tavrin::collada
