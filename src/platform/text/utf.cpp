// SPDX-License-Identifier: MIT
#include "platform/text/utf.h"

#include <cstdint>

namespace tavrin::platform {
namespace {

// Converts text between UTF-8 and UTF-16 one code point at a time, with two path variants that can
// carry undecodable bytes. The decoding functions loop over DecodeUtf8, which moves the index
// itself, and pass each code point to AppendUtf16; they differ only in how they treat a failed
// decode. The encoding functions join surrogate pairs themselves and pass the result to
// AppendUtf8. No state is kept between calls.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // The 20 bits left are split ten and ten: U+1F600 gives 0xF600, hence 0xD83D and 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Decodes one code point at `i`; returns false for a malformed sequence (advancing by 1).
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  int extra;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return false;
  }
  // Needs extra + 1 bytes from i on: with extra = 2 and two bytes left, 2 <= 2 fails before the
  // loop could read past the end.
  if (s.size() - i <= static_cast<std::size_t>(extra)) {
    ++i;
    return false;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below 0x80) and encoded surrogates (ED A0 80 gives
  // 0xD800). PathFromNative relies on the latter: a decoded surrogate could otherwise pass for an
  // escaped byte.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

}  // namespace

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The inverse of the split in AppendUtf16; the extra ++i below consumes the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool FromUtf8(std::string_view text, std::u16string* out) {
  std::u16string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    if (!DecodeUtf8(text, i, cp)) return false;
    AppendUtf16(result, cp);
  }
  *out = std::move(result);
  return true;
}

std::u16string FromUtf8Lenient(std::string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    // One replacement per failed byte, not per sequence: a trailing E2 82 yields two.
    if (!DecodeUtf8(text, i, cp)) cp = kReplacement;
    AppendUtf16(result, cp);
  }
  return result;
}

std::string PathToNative(std::u16string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char32_t cp = path[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
        path[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
      // 0xDCE9 gives back byte 0xE9. Since the range starts at 0xDC80, no escape can produce an
      // ASCII byte such as a slash or a NUL.
      out.push_back(static_cast<char>(cp - 0xDC00));  // an escaped byte
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string PathFromNative(std::string_view path) {
  std::u16string result;
  result.reserve(path.size());
  for (std::size_t i = 0; i < path.size();) {
    // Kept because DecodeUtf8 advances i even on failure. In "caf\xE9.dae", E9 fails at the dot
    // and becomes 0xDCE9; decoding resumes at the dot, which is kept.
    const std::size_t start = i;
    char32_t cp;
    if (DecodeUtf8(path, i, cp)) {
      AppendUtf16(result, cp);
    } else {
      // DecodeUtf8 moved past one byte; every byte of a malformed sequence is >= 0x80.
      result.push_back(static_cast<char16_t>(0xDC00 + static_cast<std::uint8_t>(path[start])));
    }
  }
  return result;
}

}  // namespace tavrin::platform
