// SPDX-License-Identifier: MIT
// "Did you mean": the name meant by a mistyped command or option.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace tavrin::tool {

// The closest of `names` to `word`, when close enough to be a slip of the fingers; empty
// otherwise.
std::string Closest(std::string_view word, const std::vector<std::string>& names);
// "; did you mean 'NAME'?" when one of `names` is close to `word`; empty otherwise.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& names);

// The names of the commands, and the long options `app` and its parents take ("--json").
std::vector<std::string> CommandNames(const CLI::App& app);
std::vector<std::string> LongOptionNames(const CLI::App& app);

}  // namespace tavrin::tool
