// SPDX-License-Identifier: MIT
// Decoding of narrow (8-bit code page) text, the stand-in for "the thread's ANSI code page".
// The code page is a process setting: the environment variable TAVRIN3D_CODEPAGE (an iconv
// name) when set, otherwise Windows-1252, the code page of the Western Windows installs
// that produced such files.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

inline constexpr const char* kDefaultNarrowCodePage = "CP1252";

// The code page in effect (the setting described above).
std::string NarrowCodePage();
// Overrides the setting for this process; an empty name restores the default rule.
void SetNarrowCodePage(std::string name);

// Decodes `bytes` from the narrow code page; false (and `out` untouched) when the bytes
// are not valid in it or the code page is unknown.
bool DecodeNarrow(std::string_view bytes, std::u16string* out);

}  // namespace tavrin::platform
