// SPDX-License-Identifier: MIT
// The texture settings file: section "TextPerfectParam" of an INI file (and the conversion's
// own switches in section "Conversion"). Where it is:
// $TAVRIN3D_SETTINGS when set; otherwise the host's "sys" folder two levels above the
// folder this library was loaded from, when that folder exists; otherwise
// $XDG_CONFIG_HOME/tavrin3d/Tavrin3DFileSketchup.dll.ini (default ~/.config/...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin3DFileSketchup/texture.h"

namespace tavrin::texture {

inline constexpr char16_t kSettingsSection[] = u"TextPerfectParam";
// The conversion's switches; a conversion only reads this section.
inline constexpr char16_t kConversionSection[] = u"Conversion";

// Which rule gave the settings path.
enum class SettingsSource { kEnvironment, kModuleFolder, kUserConfig, kNone };

// The settings file path (the module rule keeps its ".." steps for the file system to
// resolve); empty when no rule gives one (no library path, no home folder).
std::u16string GetSettingsPath(SettingsSource* source = nullptr);

// One setting as read: its text, whether the file had it, whether the text parses whole.
struct SettingValue {
  std::u16string text;
  bool from_file = false;
  bool parses = true;
};

struct SettingsReading {
  std::u16string path;
  SettingsSource source = SettingsSource::kNone;
  bool exists = false;  // as a regular file
  // Why the file is not read (a directory, too large, binary, unreadable): the defaults
  // apply. Empty when it is read or missing.
  std::string problem;
  SettingValue mode, max_piex, scale;
  TexturePerfectParam param;
  // "BackMaterials" of section "Conversion" (default "0"): whether each face's back block
  // carries its own back material; any integer but 0 turns it on.
  SettingValue back_materials;
  bool back_materials_on = false;
};

// Reads "Mode", "MaxPiex" and "Scale" (defaults "4", "1024", "0.5"; each value cut to 29
// characters) and "BackMaterials", and parses them, without writing anything. Cannot fail.
SettingsReading ReadTextureSettings();

// "BackMaterials" alone, as a conversion reads it: never written back. Cannot fail.
bool ReadBackMaterialsSetting();

// As a conversion reads them: ReadTextureSettings, then the keys the file lacks are added
// with their default text, so the file shows every setting. Values already there are left
// as they are, and a file that exists but may not be written, or is not read (see
// SettingsReading::problem), is left alone. The completion holds the settings lock, so it
// undoes no other process's change. Cannot fail.
void LoadTextureSettings(TexturePerfectParam* param);

// Sets one key ("Mode", "MaxPiex", "Scale" or "BackMaterials", any case; the last in section
// "Conversion") to `value`, creating the file and, for the user's configuration folder, its
// folder. Reads, changes and replaces the file holding the lock file beside it
// ("NAME.lock"), so that writers in several processes lose none of each other's keys.
// False with `error` set on failure, and on a file that is not read (left as it is).
bool WriteTextureSetting(std::u16string_view key, std::u16string_view value, std::string* error);

// Why `value` is no value for `key` (canonical name, as WriteTextureSetting takes it) that a
// reduction can use, in one short line naming the allowed range: Mode a whole number from 1
// to 4, MaxPiex a whole number of at least 1, Scale a number strictly between 0 and 1,
// BackMaterials a whole number. Empty when it is fine.
std::string SettingValueProblem(std::u16string_view key, std::u16string_view value);

// `param` with each value no reduction can use (Mode outside 1 to 4, Scale outside (0, 1),
// MaxPiex below 1) replaced by its default (4, 0.5, 1024); `notes`, when given, receives one
// line per value replaced, naming it and what is used instead.
TexturePerfectParam UsableTextureParam(const TexturePerfectParam& param,
                                       std::vector<std::string>* notes = nullptr);

// The number parsers behind it, independent of the process locale: leading blanks, an
// optional sign, then as much as forms a number; 0 when the text starts with none.
std::int32_t ParseSettingInt(std::u16string_view text);
double ParseSettingDouble(std::u16string_view text);

// The folder used in place of the library's own when it is set (by the test kit's
// SetModuleFolderForTesting); empty: the real one.
std::u16string& ModuleFolderOverride();

}  // namespace tavrin::texture
