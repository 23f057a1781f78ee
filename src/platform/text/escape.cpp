// SPDX-License-Identifier: MIT
#include "platform/text/escape.h"

#include <cstdint>
#include <cstdio>

namespace tavrin::platform {

// Scans bytes without decoding, so malformed UTF-8 passes through unchanged while control
// characters become visible codes.
std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  char code[8];
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(utf8[i]);
    if (c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<std::uint8_t>(utf8[i + 1]) >= 0x80 &&
               static_cast<std::uint8_t>(utf8[i + 1]) <= 0x9F) {
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<std::uint8_t>(utf8[i + 1]));
      out += code;
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace tavrin::platform
