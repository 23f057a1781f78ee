// SPDX-License-Identifier: MIT
// Names of exported texture images: the file-name part of what the model says, made
// unique among the images a conversion has already exported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::skpimport {

// The text after the last "/" or "\" (models come from Windows too); an empty result,
// "." or ".." becomes "texture".
std::u16string TextureFileComponent(std::u16string_view file_name);

// While `name` is taken, inserts the next counter before its last "." (or appends it):
// brick.jpg -> brick1.jpg -> brick12.jpg. Comparison is exact, case significant. A name
// that would grow past what a file name may hold (255 bytes) takes instead the reported
// name with one counter, the first free one above the number of names taken.
std::u16string UniqueTextureName(std::u16string name, const std::vector<std::u16string>& taken);

}  // namespace tavrin::skpimport
