// SPDX-License-Identifier: MIT
// The models of a batch: those named on the command line, then the lines of a list file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrin::tool::batch {

// One model of the batch, as listed. Small: a list may hold millions.
struct Entry {
  std::string model;        // as written on the line or the command line
  std::string problem;      // set: the entry fails without being converted
  std::uint64_t bytes = 0;  // after the tab
  std::uint32_t line = 0;   // in the list, from 1; 0 for the command line
  bool has_bytes = false;
};

// The folder a list's relative lines are relative to: LIST's own, with its "/" ("" for a
// list in the working folder and for standard input).
std::string ListFolder(const std::string& list);

// What is opened for `entry`: a relative line of the list inside `list_folder`.
std::string PathOf(const Entry& entry, const std::string& list_folder);

// The longest line read whole; a longer one fails, the rest of it skipped.
inline constexpr std::size_t kMaxLineBytes = 65536;

// Adds the entries of the lines read from `in`. Blank lines and lines starting with '#' are
// skipped; a final CR goes.
void ReadListLines(std::FILE* in, std::vector<Entry>* entries);

// ReadListLines on the file `list` ("-": standard input, paths relative to the working
// folder). False, with the reason, when the list cannot be read at all.
bool ReadModelList(const std::string& list, std::vector<Entry>* entries, std::string* reason);

}  // namespace tavrin::tool::batch
