// SPDX-License-Identifier: MIT
#include "skpimport/su_text.h"

#include <cstddef>

namespace tavrin::skpimport {

// `*text` is assigned only after both calls succeed, so on a failure the caller keeps what it
// held.
SUResult SuString::GetUtf8(std::string* text) const {
  std::size_t length = 0;
  if (SUResult r = SUStringGetUTF8Length(ref_, &length); r != SU_OK) return r;
  std::string buffer(length + 1, '\0');
  std::size_t count = 0;
  if (SUResult r = SUStringGetUTF8(ref_, buffer.size(), buffer.data(), &count); r != SU_OK) {
    return r;
  }
  // The text ends at its terminator, whatever the count says.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  *text = std::move(buffer);
  return SU_OK;
}

SUResult SuString::GetUtf16(std::u16string* text) const {
  std::size_t length = 0;
  if (SUResult r = SUStringGetUTF16Length(ref_, &length); r != SU_OK) return r;
  // The extra unit holds the terminator: a name of 5 code units gets a buffer of 6, cut back to 5
  // below.
  std::u16string buffer(length + 1, u'\0');
  std::size_t count = 0;
  if (SUResult r = SUStringGetUTF16(ref_, buffer.size(), buffer.data(), &count); r != SU_OK) {
    return r;
  }
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  *text = std::move(buffer);
  return SU_OK;
}

// The text is passed without a length, so it ends at its first null unit. An early return leaves
// the release to the destructor.
SUResult ToUtf8ThroughApi(const std::u16string& text, std::string* utf8) {
  SuString string;
  if (SUResult r = string.Create(); r != SU_OK) return r;
  if (SUResult r = SUStringSetUTF16(string.Get(), text.c_str()); r != SU_OK) return r;
  if (SUResult r = string.GetUtf8(utf8); r != SU_OK) return r;
  // `*utf8` is already filled here, even when the release fails and its error is returned.
  return string.Release();
}

}  // namespace tavrin::skpimport
