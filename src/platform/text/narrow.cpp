// SPDX-License-Identifier: MIT
#include "platform/text/narrow.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tavrin::platform {
namespace {

std::mutex g_mutex;
std::string g_override;

}  // namespace

std::string NarrowCodePage() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  const char* env = std::getenv("TAVRIN3D_CODEPAGE");
  return env && *env ? std::string(env) : std::string(kDefaultNarrowCodePage);
}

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
  iconv_t cd = iconv_open("UTF-16LE", NarrowCodePage().c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // A byte decodes to at most 2 UTF-16 code units (4 bytes).
  std::vector<char> buffer(bytes.size() * 4 + 4);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* dst = buffer.data();
  std::size_t out_left = buffer.size();
  const std::size_t rc = iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || in_left != 0) return false;
  const std::size_t produced = (buffer.size() - out_left) / 2;
  std::u16string result(produced, u'\0');
  for (std::size_t i = 0; i < produced; ++i) {
    result[i] = static_cast<char16_t>(static_cast<unsigned char>(buffer[2 * i]) |
                                      (static_cast<unsigned char>(buffer[2 * i + 1]) << 8));
  }
  *out = std::move(result);
  return true;
}

}  // namespace tavrin::platform
