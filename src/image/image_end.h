// SPDX-License-Identifier: MIT
// Whether an image file's bytes reach the end its format marks: a PNG's last chunk, a
// JPEG's end marker. A file cut short (a copy or a download broken off) often still
// decodes, missing its last rows, so its users are told.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::image {

// How PNG or JPEG `bytes` end before their format's end ("" when they reach it, and for
// every other format, which is not checked). Bytes after the end do not count.
std::string WhereImageEndsEarly(std::string_view bytes);
// The same for the image file at `path`; "" too when it cannot be read.
std::string WhereImageFileEndsEarly(const std::u16string& path);

}  // namespace tavrin::image
