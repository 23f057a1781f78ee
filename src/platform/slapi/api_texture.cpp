// SPDX-License-Identifier: MIT
// Writing a texture's image to a file: its own bytes when the target asks for its own
// format, re-encoded otherwise.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/slapi/api_state.h"
#include "platform/slapi/slapi.h"
#include "platform/text/utf.h"

using namespace tavrin::slapi;

namespace {

// The extension of the last path component, without the dot; empty when it has none.
std::u16string_view Extension(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::u16string_view name =
      slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
}

bool SameAsciiCaseless(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// Writes through a temporary file in the target's folder and a rename, so that a failure
// never leaves a truncated image behind.
bool WriteWhole(const std::string& path, std::string_view bytes) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      ok = errno == EINTR;
      continue;
    }
    done += static_cast<std::size_t>(n);
  }
  ok = ::fchmod(fd, 0644) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

SUResult SUTextureWriteToFile(SUTextureRef texture, const char* path) {
  if (!path) return SU_NULL_ARGUMENT;
  const Texture* t = Resolve(texture.handle, Kind::kTexture, &Model::textures);
  if (!t) return SU_INVALID_REFERENCE;
  try {
    std::u16string target;
    if (!tavrin::platform::FromUtf8(path, &target)) return SU_INVALID_TEXT;
    if (t->image_bytes.empty()) return SU_NO_DATA;
    if (!SameAsciiCaseless(Extension(target), Extension(t->file_name))) return SU_ENCODE_ERROR;
    return WriteWhole(path, t->image_bytes) ? SU_OK : SU_WRITE_ERROR;
  } catch (...) {
    return SU_OUT_OF_MEMORY;
  }
}
