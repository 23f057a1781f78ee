// SPDX-License-Identifier: MIT
// Writing a texture's image to a file: its own bytes when the target asks for its own
// format, re-encoded otherwise.
#include <string>
#include <string_view>

#include "image/image.h"
#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"
#include "slapi/api_state.h"
#include "slapi/slapi.h"
#include "slapi/texture_bytes.h"

using namespace tavrin::model;
using namespace tavrin::slapi;
namespace image = tavrin::image;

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

}  // namespace

namespace tavrin::slapi {

SUResult TextureFileBytes(SUTextureRef texture, std::u16string_view target, SharedBytes* bytes) {
  const Texture* t = Resolve(texture.handle, Kind::kTexture, &Model::textures);
  if (!t) return SU_INVALID_REFERENCE;
  try {
    if (t->image_bytes.empty()) return SU_NO_DATA;
    const std::string& own = t->image_bytes.str();
    // The target asks for the image's own extension, or names the format it is in.
    const image::Format format = image::FormatFromExtension(target);
    if (SameAsciiCaseless(Extension(target), Extension(t->file_name)) ||
        (format != image::Format::kUnknown &&
         format == image::SniffFormat(own.data(), own.size()))) {
      *bytes = t->image_bytes;
      return SU_OK;
    }
    if (format == image::Format::kUnknown) return SU_ENCODE_ERROR;
    image::Image decoded;
    std::string encoded;
    if (!image::DecodeImage(own.data(), own.size(), &decoded) ||
        !image::EncodeImage(decoded, format, &encoded)) {
      return SU_ENCODE_ERROR;
    }
    *bytes = std::move(encoded);
    return SU_OK;
  } catch (...) {
    return SU_OUT_OF_MEMORY;
  }
}

}  // namespace tavrin::slapi

SUResult SUTextureWriteToFile(SUTextureRef texture, const char* path) {
  if (!path) return SU_NULL_ARGUMENT;
  try {
    const std::u16string target =
        tavrin::platform::PathFromNative(path);  // the file system's bytes
    SharedBytes bytes;
    if (const SUResult r = tavrin::slapi::TextureFileBytes(texture, target, &bytes); r != SU_OK)
      return r;
    return tavrin::platform::WriteFileAtomic(target, bytes.str()) ? SU_OK : SU_WRITE_ERROR;
  } catch (...) {
    return SU_OUT_OF_MEMORY;
  }
}
