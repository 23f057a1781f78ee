// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/validators.h"

#include <string>

namespace tavrin::tool {

// Builds a validator that accepts a text only when CLI11 converts it to a long long no smaller
// than the minimum; its error quotes at most 24 characters of the text to stay short.
CLI::Validator AtLeast(long long minimum) {
  const std::string range = "a whole number of at least " + std::to_string(minimum);
  return CLI::Validator(
      [minimum, range](std::string& text) -> std::string {
        long long value = 0;
        if (CLI::detail::lexical_cast(text, value) && value >= minimum) return {};
        const std::string shown = text.size() > 24 ? text.substr(0, 24) + "..." : text;
        return "must be " + range + ", not '" + shown + "'";
      },
      ">= " + std::to_string(minimum));
}

}  // namespace tavrin::tool
