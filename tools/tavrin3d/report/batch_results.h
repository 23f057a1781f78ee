// SPDX-License-Identifier: MIT
// The result files of batch conversions (`convert --results`), read back and merged: one
// entry per model and output folder, holding the last line any file gave about it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::tool {

inline constexpr char kResultsSchema[] = "tavrin3d-results/1";

struct ModelResult {
  std::string model;          // as listed or given
  std::string path;           // the model's file for a rerun list (absolute when known)
  std::string output_folder;  // empty when the model got none
  std::string status;         // "converted", "skipped" or "failed"
  std::string reason;         // why it failed
  std::vector<std::string> warnings;
  bool has_figures = false;  // figures of its conversion (a skip keeps an earlier run's)
  std::int64_t nodes = 0, faces = 0, triangles = 0, textures_exported = 0;
  double seconds = 0;   // the conversion's total time, 0 when unknown
  std::string preview;  // the preview picture, empty when none was drawn
  std::string where;    // "FILE:LINE" of the line this entry comes from
};

struct BatchResults {
  std::vector<ModelResult> models;    // in the order they first appear
  std::vector<std::string> problems;  // files not read, lines skipped (with where)
  bool unreadable = false;            // a file could not be read at all
};

// Reads every file in turn. A line that is not a result object of this schema is skipped
// with a problem noted; a file that cannot be opened is noted and the others still read.
BatchResults ReadResultFiles(const std::vector<std::string>& files);

struct BatchTotals {
  std::size_t converted = 0, skipped = 0, failed = 0, warnings = 0;
  std::int64_t faces = 0, triangles = 0, textures_exported = 0;
};
BatchTotals TotalsOf(const BatchResults& results);

}  // namespace tavrin::tool
