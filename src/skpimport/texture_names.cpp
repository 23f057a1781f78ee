// SPDX-License-Identifier: MIT
#include "skpimport/texture_names.h"

#include <algorithm>

#include "platform/text/utf.h"

namespace tavrin::skpimport {
namespace {

// What the file systems we write to accept as one file name, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

bool Taken(const std::u16string& name, const std::vector<std::u16string>& taken) {
  return std::find(taken.begin(), taken.end(), name) != taken.end();
}

// `name` with `counter` inserted before its last "." (appended when it has none).
std::u16string WithCounter(std::u16string name, std::size_t counter) {
  const std::string digits = std::to_string(counter);
  const std::u16string number(digits.begin(), digits.end());
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) {
    name += number;
  } else {
    name.insert(dot, number);
  }
  return name;
}

bool FitsFileName(const std::u16string& name) {
  return platform::ToUtf8(name).size() <= kMaxFileNameBytes;
}

}  // namespace

// Cuts a model's texture file name down to a bare component, then renames it until no taken name
// matches; neither function records the result, so the caller must add it to the list.
std::u16string TextureFileComponent(std::u16string_view file_name) {
  const std::size_t slash = file_name.find_last_of(u"/\\");
  std::u16string last(slash == std::u16string_view::npos ? file_name : file_name.substr(slash + 1));
  if (last.empty() || last == u"." || last == u"..") return u"texture";
  return last;
}

std::u16string UniqueTextureName(std::u16string name, const std::vector<std::u16string>& taken) {
  const std::u16string reported = name;
  std::size_t counter = 0;
  while (Taken(name, taken)) {
    ++counter;
    std::u16string next = WithCounter(name, counter);
    if (!FitsFileName(next) && FitsFileName(reported)) {
      // Each renumbering keeps the numbers before it, so after about a hundred images of
      // one name no file could be written under it and the conversion would fail. From
      // there one counter on the reported name serves, starting past the names in use.
      for (std::size_t k = taken.size() + 1;; ++k) {
        next = WithCounter(reported, k);
        if (!Taken(next, taken) || !FitsFileName(next)) return next;
      }
    }
    name = std::move(next);
  }
  return name;
}

}  // namespace tavrin::skpimport
