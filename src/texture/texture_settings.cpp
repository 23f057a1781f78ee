// SPDX-License-Identifier: MIT
#include "texture/texture_settings.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/file/file_system.h"
#include "platform/file/path_info.h"
#include "platform/ini/ini_profile.h"
#include "platform/process/process.h"
#include "platform/text/utf.h"

namespace tavrin::texture {
namespace {

constexpr char16_t kModuleTail[] = u"/../../sys";
constexpr char16_t kFileName[] = u"Tavrin3DFileSketchup.dll.ini";
constexpr std::size_t kValueBuffer = 30;  // characters, the terminator included
// What GetProfileString hands back for a missing key: no INI value holds a line break.
constexpr char16_t kMissing[] = u"\n";

// Found once per process; the library's file does not move while it is loaded.
const std::u16string& ModuleFolder() {
  static const std::u16string folder = platform::LoadedModuleFolder();
  return folder;
}

bool IsDirectory(const std::u16string& path) {
  return platform::Examine(path, true).kind == platform::EntryInfo::Kind::kDirectory;
}

// Whether an existing file is ours to replace: the write bits say so (even to root, whom
// the system never refuses) and so does the system. A missing file may be made.
bool MayReplace(const std::u16string& path) {
  const platform::EntryInfo info = platform::Examine(path, true);
  if (info.kind == platform::EntryInfo::Kind::kMissing) return true;
  if (info.kind == platform::EntryInfo::Kind::kUnknown) return false;
  return info.any_write && platform::SystemAllowsWriting(path);
}

// $XDG_CONFIG_HOME/tavrin3d, or ~/.config/tavrin3d; empty without a home folder.
std::u16string UserConfigFolder() {
  const std::u16string config = platform::EnvironmentPath("XDG_CONFIG_HOME");
  if (config.starts_with(u'/')) return config + u"/tavrin3d";
  const std::u16string home = platform::EnvironmentPath("HOME");
  if (home.starts_with(u'/')) return home + u"/.config/tavrin3d";
  return {};
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The ASCII text of the number at the start of `text` (blanks skipped), as far as
// `accept` takes characters.
template <typename Accept>
std::string NumberPrefix(std::u16string_view text, Accept accept) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::string ascii;
  for (; i < text.size() && text[i] < 0x80; ++i) ascii.push_back(static_cast<char>(text[i]));
  return ascii.substr(0, accept(ascii));
}

}  // namespace

std::u16string& ModuleFolderOverride() {
  static std::u16string folder;
  return folder;
}

std::u16string GetSettingsPath(SettingsSource* source) {
  SettingsSource ignored;
  if (!source) source = &ignored;
  if (std::u16string named = platform::EnvironmentPath("TAVRIN3D_SETTINGS"); !named.empty()) {
    *source = SettingsSource::kEnvironment;
    return named;
  }
  const std::u16string& folder =
      ModuleFolderOverride().empty() ? ModuleFolder() : ModuleFolderOverride();
  // The host's layout when it is there; an installed tool has no "sys" two levels up.
  if (!folder.empty() && IsDirectory(folder + kModuleTail)) {
    *source = SettingsSource::kModuleFolder;
    return folder + kModuleTail + u"/" + kFileName;
  }
  const std::u16string config = UserConfigFolder();
  if (config.empty()) {
    *source = SettingsSource::kNone;
    return {};
  }
  *source = SettingsSource::kUserConfig;
  return config + u"/" + kFileName;
}

std::int32_t ParseSettingInt(std::u16string_view text) {
  std::string digits = NumberPrefix(text, [](const std::string& s) {
    std::size_t n = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    return n;
  });
  const bool negative = !digits.empty() && digits[0] == '-';
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > static_cast<long long>(INT32_MAX) + 1) break;  // clamps below
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

double ParseSettingDouble(std::u16string_view text) {
  std::string number = NumberPrefix(text, [](const std::string& s) { return s.size(); });
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.erase(0, 1);
  }
  // from_chars would also take "inf" and "nan"; only digits start a number here.
  if (number.empty() || !((number[0] >= '0' && number[0] <= '9') || number[0] == '.')) return 0.0;
  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  // Out of range: from_chars leaves the value alone. The C library gives HUGE_VAL when
  // the number is too large and a tiny or zero value when it is too small; ask it, in the
  // "C" locale so that "." stays the decimal point.
  if (result.ec == std::errc::result_out_of_range) {
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    value = c_locale ? ::strtod_l(number.c_str(), nullptr, c_locale) : HUGE_VAL;
  }
  return negative ? -value : value;
}

namespace {

// Conversions side by side read and complete the same file, and a host may change a
// setting meanwhile: each read-and-write is whole, so none undoes another's key.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

bool IsWholeInt(std::u16string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (i == end) return false;
  for (; i < end; ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

bool IsWholeDouble(std::u16string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (i == end || !((text[i] >= u'0' && text[i] <= u'9') || text[i] == u'.')) return false;
  std::string ascii;
  for (; i < end; ++i) {
    if (text[i] >= 0x80) return false;
    ascii.push_back(static_cast<char>(text[i]));
  }
  double value = 0;
  const auto result =
      std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::general);
  return result.ec != std::errc::invalid_argument && result.ptr == ascii.data() + ascii.size();
}

// Takes the lock beside the settings file, held while the result lives: every
// read-change-replace of the file, in any process, holds it. Null with `*error` set when
// the lock cannot be had (a folder that is missing or not writable).
std::unique_ptr<platform::Folder> LockSettings(const std::u16string& path, std::string* error) {
  const std::size_t slash = path.rfind(u'/');
  // "/." follows a folder that is a link, as the file's own path does.
  std::u16string folder(u".");
  if (slash != std::u16string::npos) {
    folder.assign(path, 0, slash == 0 ? 1 : slash);
    folder.append(u"/.");
  }
  std::unique_ptr<platform::Folder> open = platform::SystemFiles().OpenFolder(folder, error);
  if (open && open->Lock(path.substr(slash + 1) + u".lock", error)) return open;
  return nullptr;
}

// A value as GetProfileString handed it back: kMissing when the file lacks it.
SettingValue AsRead(std::u16string text, std::u16string_view default_text) {
  SettingValue value;
  value.text = std::move(text);
  value.from_file = value.text != kMissing;
  if (!value.from_file) value.text = default_text;
  return value;
}

constexpr std::int32_t kDefaultMode = 4, kDefaultMaxPiex = 1024;
constexpr double kDefaultScale = 0.5;

// A value as a message quotes it: short, whatever its length.
std::string Quoted(std::u16string_view value) {
  constexpr std::size_t kShown = 24;
  std::string text = platform::ToUtf8(std::u16string(value.substr(0, kShown)));
  return "'" + text + (value.size() > kShown ? "...'" : "'");
}

std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::string SettingValueProblem(std::u16string_view key, std::u16string_view value) {
  if (key == u"Mode" &&
      !(IsWholeInt(value) && ParseSettingInt(value) >= 1 && ParseSettingInt(value) <= 4))
    return "Mode must be a whole number from 1 to 4, not " + Quoted(value);
  // ParseSettingInt clamps: a text beyond the 32-bit range would be stored as another value.
  const std::int32_t max_piex = ParseSettingInt(value);
  if (key == u"MaxPiex" && !(IsWholeInt(value) && max_piex >= 1 &&
                             (max_piex < INT32_MAX || ParseSettingDouble(value) == INT32_MAX)))
    return "MaxPiex must be a whole number from 1 to 2147483647, not " + Quoted(value);
  if (key == u"Scale") {
    const double scale = ParseSettingDouble(value);
    if (!(IsWholeDouble(value) && scale > 0.0 && scale < 1.0))
      return "Scale must be a number greater than 0 and less than 1, not " + Quoted(value);
  }
  if (key == u"BackMaterials" && !IsWholeInt(value))
    return "BackMaterials must be a whole number (0: off, 1: on), not " + Quoted(value);
  return {};
}

TexturePerfectParam UsableTextureParam(const TexturePerfectParam& param,
                                       std::vector<std::string>* notes) {
  TexturePerfectParam usable = param;
  std::vector<std::string> said;
  if (usable.Mode < 1 || usable.Mode > 4) {
    said.push_back("Mode " + std::to_string(usable.Mode) + " is not a reduction mode (1 to 4): " +
                   std::to_string(kDefaultMode) + " is used");
    usable.Mode = kDefaultMode;
  }
  if (!(usable.Scale > 0.0 && usable.Scale < 1.0)) {
    said.push_back("Scale " + ShortNumber(usable.Scale) +
                   " is not between 0 and 1 (both excluded): " + ShortNumber(kDefaultScale) +
                   " is used");
    usable.Scale = kDefaultScale;
  }
  if (usable.MaxPiex < 1) {
    said.push_back("MaxPiex " + std::to_string(usable.MaxPiex) +
                   " is below 1: " + std::to_string(kDefaultMaxPiex) + " is used");
    usable.MaxPiex = kDefaultMaxPiex;
  }
  if (notes) *notes = std::move(said);
  return usable;
}

SettingsReading ReadTextureSettings() {
  SettingsReading r;
  r.back_materials.text = u"0";
  r.mode.text = u"4";
  r.max_piex.text = u"1024";
  r.scale.text = u"0.5";
  try {
    r.path = GetSettingsPath(&r.source);
    if (!r.path.empty()) {
      r.exists = platform::Examine(r.path, true).kind == platform::EntryInfo::Kind::kFile;
      // One read of the file for every key and its problem.
      static constexpr platform::ProfileKey kKeys[] = {
          {kSettingsSection, u"Mode", kMissing},
          {kSettingsSection, u"MaxPiex", kMissing},
          {kSettingsSection, u"Scale", kMissing},
          {kConversionSection, u"BackMaterials", kMissing}};
      std::vector<std::u16string> values =
          platform::GetProfileStrings(r.path, kKeys, kValueBuffer, &r.problem);
      r.mode = AsRead(std::move(values[0]), u"4");
      r.max_piex = AsRead(std::move(values[1]), u"1024");
      r.scale = AsRead(std::move(values[2]), u"0.5");
      r.back_materials = AsRead(std::move(values[3]), u"0");
    }
  } catch (...) {  // cannot fail: what could not be read keeps its default
  }
  r.back_materials.parses = IsWholeInt(r.back_materials.text);
  r.back_materials_on = ParseSettingInt(r.back_materials.text) != 0;
  r.mode.parses = IsWholeInt(r.mode.text);
  r.max_piex.parses = IsWholeInt(r.max_piex.text);
  r.scale.parses = IsWholeDouble(r.scale.text);
  r.param.MaxPiex = ParseSettingInt(r.max_piex.text);
  r.param.Scale = ParseSettingDouble(r.scale.text);
  r.param.Mode = ParseSettingInt(r.mode.text);
  return r;
}

bool ReadBackMaterialsSetting() {
  try {
    const std::u16string path = GetSettingsPath();
    if (path.empty()) return false;
    return ParseSettingInt(
               AsRead(platform::GetProfileString(path, kConversionSection, u"BackMaterials",
                                                 kMissing, kValueBuffer),
                      u"0")
                   .text) != 0;
  } catch (...) {  // cannot fail: the default holds
  }
  return false;
}

namespace {

// Adds the keys `r` lacks with their default text; the caller holds the lock.
void CompleteSettings(const SettingsReading& r) {
  if (!r.max_piex.from_file)
    platform::WriteProfileString(r.path, kSettingsSection, u"MaxPiex", r.max_piex.text);
  if (!r.scale.from_file)
    platform::WriteProfileString(r.path, kSettingsSection, u"Scale", r.scale.text);
  if (!r.mode.from_file)
    platform::WriteProfileString(r.path, kSettingsSection, u"Mode", r.mode.text);
}

bool IsComplete(const SettingsReading& r) {
  return r.mode.from_file && r.max_piex.from_file && r.scale.from_file;
}

}  // namespace

void LoadTextureSettings(TexturePerfectParam* param) {
  std::lock_guard lock(FileMutex());
  SettingsReading r = ReadTextureSettings();
  *param = r.param;
  if (r.path.empty() || !r.problem.empty() || IsComplete(r)) return;
  // A file that exists but is not ours to write (read-only, another user's) stays as it
  // is; replacing it atomically would get around its mode.
  if (!MayReplace(r.path)) return;
  try {
    // Read again under the lock: another process may have set a key since. A failure (no
    // folder, no lock) changes nothing.
    std::string ignored;
    const std::unique_ptr<platform::Folder> held = LockSettings(r.path, &ignored);
    if (!held) return;
    r = ReadTextureSettings();
    if (!r.path.empty() && r.problem.empty() && !IsComplete(r)) CompleteSettings(r);
  } catch (...) {
  }
}

namespace {

// The read-change-replace of one key, under both locks; `*error` names the file.
bool WriteLocked(const std::u16string& path, std::u16string_view section, std::u16string_view key,
                 std::u16string_view value, std::string* error) {
  std::string named = "'";
  named.append(platform::PathToNative(path)).append("': ");
  std::string reason;
  try {
    std::lock_guard lock(FileMutex());
    const std::unique_ptr<platform::Folder> held = LockSettings(path, &reason);
    if (!held) {
      *error = named + "its lock cannot be taken (" + reason + ")";
      return false;
    }
    if (const std::string problem = platform::ProfileFileProblem(path); !problem.empty()) {
      *error = named + problem + ": left as it is";
      return false;
    }
    if (!MayReplace(path)) {
      *error = named + std::strerror(EACCES) + " (the file is read-only)";
      return false;
    }
    if (platform::WriteProfileString(path, section, key, value, &reason)) return true;
  } catch (...) {
    reason = "cannot be written";
  }
  *error = named + reason;
  return false;
}

}  // namespace

bool WriteTextureSetting(std::u16string_view key, std::u16string_view value, std::string* error) {
  struct Known {
    std::u16string_view key, section;
  };
  static constexpr Known kKeys[] = {{u"Mode", kSettingsSection},
                                    {u"MaxPiex", kSettingsSection},
                                    {u"Scale", kSettingsSection},
                                    {u"BackMaterials", kConversionSection}};
  std::u16string_view canonical, section;
  for (const Known& known : kKeys) {
    if (known.key.size() != key.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size(); ++i) {
      auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
      same = same && lower(known.key[i]) == lower(key[i]);
    }
    if (same) {
      canonical = known.key;
      section = known.section;
    }
  }
  if (canonical.empty()) {
    *error = "unknown setting '" + platform::ToUtf8(std::u16string(key)) +
             "' (the settings are Mode, MaxPiex, Scale and BackMaterials)";
    return false;
  }
  for (char16_t c : value) {
    if (c == u'\n' || c == u'\r') {
      *error = "a value cannot hold a line break";
      return false;
    }
  }
  if (std::string problem = SettingValueProblem(canonical, value); !problem.empty()) {
    *error = std::move(problem);
    return false;
  }
  SettingsSource source = SettingsSource::kNone;
  const std::u16string path = GetSettingsPath(&source);
  if (path.empty()) {
    *error = "no settings file: set TAVRIN3D_SETTINGS or HOME";
    return false;
  }
  if (source == SettingsSource::kUserConfig) {
    // A folder that cannot be made is refused with the system's reason for it.
    const std::u16string folder = path.substr(0, path.rfind(u'/'));
    std::string reason;
    platform::FileSystem& files = platform::SystemFiles();
    if (!files.MakeFolder(folder.substr(0, folder.rfind(u'/')), &reason) ||
        !files.MakeFolder(folder, &reason)) {
      std::string named = "'";
      named.append(platform::PathToNative(folder)).append("': cannot be made: ").append(reason);
      *error = std::move(named);
      return false;
    }
  }
  return WriteLocked(path, section, canonical, value, error);
}

}  // namespace tavrin::texture
