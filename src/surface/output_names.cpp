// SPDX-License-Identifier: MIT
#include "surface/output_names.h"

#include "platform/file/write_limits.h"
#include "platform/text/utf.h"

namespace tavrin::surface {

// Compares the names in the order given with the longest name the directory's file system takes,
// and stops at the first that is too long. Nothing is created or changed on disk.
bool CheckNamesFit(const std::u16string& directory, std::initializer_list<OutputName> names,
                   std::string* reason) {
  const std::optional<std::size_t> longest = platform::LongestNameIn(directory);
  if (!longest) return true;  // a missing directory shows up when it is used
  for (const OutputName& name : names) {
    // Measured after conversion, since one UTF-16 unit can take several bytes: "é" is one unit but
    // two bytes in UTF-8.
    const std::size_t bytes = platform::PathToNative(std::u16string(name.name)).size();
    if (bytes <= *longest) continue;
    *reason = "the name of " + std::string(name.role) + " '" +
              platform::ToUtf8(std::u16string(name.name)) + "' is " + std::to_string(bytes) +
              " bytes long, more than the " + std::to_string(*longest) +
              " bytes a name may have where " + platform::PathToNative(directory) +
              " lives; nothing was written (rename the model to a shorter name)";
    return false;
  }
  return true;
}

}  // namespace tavrin::surface
