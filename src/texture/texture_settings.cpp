// SPDX-License-Identifier: MIT
#include "texture/texture_settings.h"

#include <dlfcn.h>
#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <climits>
#include <cmath>

#include "platform/ini/ini_profile.h"
#include "platform/text/utf.h"

namespace tavrin::texture {
namespace {

constexpr char16_t kSection[] = u"TextPerfectParam";
constexpr char16_t kSettingsTail[] = u"/../../sys/Tavrin3DFileSketchup.dll.ini";
constexpr std::size_t kValueBuffer = 30;  // characters, the terminator included

// Computed once, on first success; the library expects one call at a time.
std::u16string& CachedModuleFolder() {
  static std::u16string folder;
  return folder;
}

// The folder of the file this code was loaded from: the shared library inside a host,
// the executable when linked statically.
std::u16string FindModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&FindModuleFolder), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0')
    return {};
  std::string file = info.dli_fname;
  if (file[0] != '/') {
    // The main program can be named relative to where it was started, or bare when found
    // through PATH; the folder must not move when the process changes its directory.
    char resolved[PATH_MAX];
    const char* real = file.find('/') == std::string::npos ? "/proc/self/exe" : file.c_str();
    if (::realpath(real, resolved) == nullptr) return {};
    file = resolved;
  }
  return platform::PathFromNative(file.substr(0, file.rfind('/')));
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

std::u16string GetSettingsPath() {
  std::u16string folder = ModuleFolderOverride();
  if (folder.empty()) {
    std::u16string& cache = CachedModuleFolder();
    if (cache.empty()) cache = FindModuleFolder();  // stays empty on failure: retried
    folder = cache;
  }
  if (folder.empty()) return {};
  return folder + kSettingsTail;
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

void LoadTextureSettings(TexturePerfectParam* param) {
  std::u16string mode = u"4", max_piex = u"1024", scale = u"0.5";
  try {
    const std::u16string path = GetSettingsPath();
    if (!path.empty()) {
      mode = platform::GetProfileString(path, kSection, u"Mode", u"4", kValueBuffer);
      max_piex = platform::GetProfileString(path, kSection, u"MaxPiex", u"1024", kValueBuffer);
      scale = platform::GetProfileString(path, kSection, u"Scale", u"0.5", kValueBuffer);
      // Written back on every call, so the file always shows every setting; a failure
      // (read-only file, no "sys" folder) changes nothing.
      platform::WriteProfileString(path, kSection, u"MaxPiex", max_piex);
      platform::WriteProfileString(path, kSection, u"Scale", scale);
      platform::WriteProfileString(path, kSection, u"Mode", mode);
    }
  } catch (...) {  // cannot fail: what could not be read keeps its default
  }
  param->MaxPiex = ParseSettingInt(max_piex);
  param->Scale = ParseSettingDouble(scale);
  param->Mode = ParseSettingInt(mode);
}

}  // namespace tavrin::texture
