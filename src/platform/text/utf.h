// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 conversions. Inside the library every name and path is UTF-16;
// these run only at the boundaries (system calls, UTF-8 file formats, the model API).
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

// Lone surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);
// Strict: false (and `out` untouched) for malformed UTF-8.
bool FromUtf8(std::string_view text, std::u16string* out);
// Malformed sequences become U+FFFD.
std::u16string FromUtf8Lenient(std::string_view text);

// A path as the operating system takes it, and back. File names are bytes: one that is
// not valid UTF-8 (a Latin-1 "caf\xE9.dae") keeps each byte that does not decode as a lone
// low surrogate U+DC80..U+DCFF, which PathToNative turns back into the same byte, so
// every name round-trips. Other lone surrogates become U+FFFD.
std::string PathToNative(std::u16string_view path);
std::u16string PathFromNative(std::string_view path);

}  // namespace tavrin::platform
