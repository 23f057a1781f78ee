// SPDX-License-Identifier: MIT
#include "skpimport/texture_names.h"

#include <algorithm>

namespace tavrin {

// Cuts a model's texture file name down to a bare component, then renames it until no taken name
// matches; neither function records the result, so the caller must add it to the list.
std::u16string TextureFileComponent(std::u16string_view file_name) {
  const std::size_t slash = file_name.find_last_of(u"/\\");
  std::u16string last(slash == std::u16string_view::npos ? file_name : file_name.substr(slash + 1));
  if (last.empty() || last == u"." || last == u"..") return u"texture";
  return last;
}

std::u16string UniqueTextureName(std::u16string name, const std::vector<std::u16string>& taken) {
  std::size_t counter = 0;
  // The loop ends because each round lengthens the name and the list is finite.
  while (std::find(taken.begin(), taken.end(), name) != taken.end()) {
    ++counter;
    const std::string digits = std::to_string(counter);
    const std::u16string number(digits.begin(), digits.end());
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) {
      name += number;
    } else {
      name.insert(dot, number);
    }
  }
  return name;
}

}  // namespace tavrin
