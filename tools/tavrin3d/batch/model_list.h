// SPDX-License-Identifier: MIT
// The models of a batch: those named on the command line, then the lines of a list file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavrin::tool::batch {

// One model of the batch, as listed and as it is opened.
struct Entry {
  std::string model;     // as written on the line or the command line
  std::string path;      // what is opened: a relative line joined to the list's folder
  std::string base;      // the folder `model` is relative to ("" for the working folder)
  std::size_t line = 0;  // in the list, from 1; 0 for the command line
  bool has_bytes = false;
  std::uint64_t bytes = 0;  // after the tab, or the file's size when known
  std::string problem;      // set: the entry fails without being converted
};

// The longest line read whole; a longer one fails, the rest of it skipped.
inline constexpr std::size_t kMaxLineBytes = 65536;

// Adds the entries of the lines read from `in`, relative paths taken inside `base` (empty:
// the working folder). Blank lines and lines starting with '#' are skipped; a final CR goes.
void ReadListLines(std::FILE* in, const std::string& base, std::vector<Entry>* entries);

// ReadListLines on the file `list` ("-": standard input, paths relative to the working
// folder). False, with the reason, when the list cannot be read at all.
bool ReadModelList(const std::string& list, std::vector<Entry>* entries, std::string* reason);

}  // namespace tavrin::tool::batch
