// SPDX-License-Identifier: MIT
#include "platform/text/narrow.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tavrin::platform {
namespace {

// Decodes text in a configurable narrow code page to UTF-16 through iconv. DecodeNarrow asks
// NarrowCodePage for the name at each call with non-ASCII bytes, so a change by SetNarrowCodePage
// applies from the next such call. The mutex guards the override, which is shared by all threads.
std::mutex g_mutex;
std::string g_override;

bool IsWindows1252(const std::string& name) {
  std::string upper;
  for (char c : name)
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return upper == "CP1252" || upper == "WINDOWS-1252" || upper == "MS-ANSI";
}

bool IsUnassigned1252(unsigned char byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

}  // namespace

// The override comes first, then the environment variable, then the default. An empty string
// counts as unset in both places. The name is returned as a copy, so it stays valid after the lock
// is released.
std::string NarrowCodePage() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  const char* env = std::getenv("TAVRIN3D_CODEPAGE");
  return env && *env ? std::string(env) : std::string(kDefaultNarrowCodePage);
}

// An empty name removes the override.
void SetNarrowCodePage(std::string name) {
  std::lock_guard lock(g_mutex);
  g_override = std::move(name);
}

bool DecodeNarrow(std::string_view bytes, std::u16string* out) {
  // ASCII is the same in every code page we accept; skip iconv for it.
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    *out = std::u16string(bytes.begin(), bytes.end());
    return true;
  }
  const std::string code_page = NarrowCodePage();
  iconv_t cd = iconv_open("UTF-16LE", code_page.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  const bool windows_1252 = IsWindows1252(code_page);
  // A byte decodes to at most 2 UTF-16 code units (4 bytes).
  std::vector<char> buffer(bytes.size() * 4 + 4);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* dst = buffer.data();
  std::size_t out_left = buffer.size();
  bool ok = true;
  // A successful call consumes all the input and ends the loop. On an invalid byte iconv stops
  // with `in` pointing at it, so that byte can be handled by hand and conversion resumed after it:
  // in code page 1252, 41 81 gives U+0041 U+0081.
  while (in_left > 0) {
    if (iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<std::size_t>(-1)) continue;
    const auto byte = static_cast<unsigned char>(*in);
    if (errno != EILSEQ || !windows_1252 || !IsUnassigned1252(byte) || out_left < 2) {
      ok = false;
      break;
    }
    // Windows maps the five unassigned bytes of its code page 1252 to the C1 controls of
    // the same value; iconv refuses them.
    *dst++ = static_cast<char>(byte);
    *dst++ = 0;
    out_left -= 2;
    ++in;
    --in_left;
  }
  iconv_close(cd);
  if (!ok) return false;
  // Two input bytes get a 12-byte buffer; 8 bytes left over mean 2 code units.
  const std::size_t produced = (buffer.size() - out_left) / 2;
  std::u16string result(produced, u'\0');
  for (std::size_t i = 0; i < produced; ++i) {
    // Assembled low byte first to match UTF-16LE, whatever the byte order of the machine.
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(buffer[2 * i]) |
                                      (static_cast<unsigned char>(buffer[2 * i + 1]) << 8));
  }
  *out = std::move(result);
  return true;
}

}  // namespace tavrin::platform
