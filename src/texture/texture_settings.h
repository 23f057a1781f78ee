// SPDX-License-Identifier: MIT
// The texture settings file: section "TextPerfectParam" of an INI file in the host's "sys"
// folder, two levels above the folder this library was loaded from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Tavrin3DFileSketchup/texture.h"

namespace tavrin::texture {

// The module folder followed by "/../../sys/Tavrin3DFileSketchup.dll.ini" (the ".." steps
// are left to the file system); empty when the library's own file cannot be found.
std::u16string GetSettingsPath();

// Reads "Mode", "MaxPiex" and "Scale" (defaults "4", "1024", "0.5"; each value cut to 29
// characters), writes the three texts back (creating what is missing, ignoring a failed
// write) and parses them. Cannot fail; the file is read again on every call.
void LoadTextureSettings(TexturePerfectParam* param);

// The number parsers behind it, independent of the process locale: leading blanks, an
// optional sign, then as much as forms a number; 0 when the text starts with none.
std::int32_t ParseSettingInt(std::u16string_view text);
double ParseSettingDouble(std::u16string_view text);

// The folder used in place of the library's own when it is set (by the test kit's
// SetModuleFolderForTesting); empty: the real one.
std::u16string& ModuleFolderOverride();

}  // namespace tavrin::texture
