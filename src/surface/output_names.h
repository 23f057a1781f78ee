// SPDX-License-Identifier: MIT
// Whether the names a conversion writes fit the file system they go to, asked before the
// model is loaded: a name one byte too long would otherwise fail only once all the work
// is done.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin::surface {

// One name the conversion will write, and what it names ("the index file").
struct OutputName {
  std::u16string_view name;
  std::string_view role;
};

// False, with `*reason` naming the first name that does not fit and the limit, when a name
// is longer (in the system's bytes) than the file system of `directory` takes. True when
// every name fits, and when the file system does not tell its limit.
bool CheckNamesFit(const std::u16string& directory, std::initializer_list<OutputName> names,
                   std::string* reason);

}  // namespace tavrin::surface
