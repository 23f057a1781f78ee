// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/suggest.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace tavrin::tool {
namespace {

// Suggests the name a mistyped word probably meant. CommandNames and LongOptionNames collect the
// candidates, Closest ranks them by the edit distance computed here, and DidYouMean words the
// result for an error message. The distance counts inserted, deleted and replaced characters and
// keeps a single row of the table.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the in-place update has already overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Closest(std::string_view word, const std::vector<std::string>& names) {
  std::string best;
  // One more than the largest distance accepted: a 5-letter word allows 2 slips, a 12-letter word
  // 4.
  std::size_t best_distance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const auto& name : names) {
    const std::size_t d = EditDistance(word, name);
    // "prev" is 3 away from "preview", too far by distance, but is taken as a prefix. Once a match
    // is within one slip, a prefix no longer replaces it.
    if (d < best_distance ||
        (!name.empty() && name.starts_with(word) && word.size() >= 3 && best_distance > 1)) {
      best = name;
      best_distance = std::min(d, best_distance);
    }
  }
  return best;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& names) {
  const std::string meant = Closest(word, names);
  return meant.empty() ? std::string() : "; did you mean '" + meant + "'?";
}

std::vector<std::string> CommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The filter that accepts everything is needed: without one, CLI11 returns only the subcommands
  // parsed.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

std::vector<std::string> LongOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* a = &app; a; a = a->get_parent())
    for (const CLI::Option* option : a->get_options())
      for (const auto& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

}  // namespace tavrin::tool
