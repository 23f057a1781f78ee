// SPDX-License-Identifier: MIT
// A batch run's part of the whole: which models this process converts, where each one's
// output goes, which are settled without converting (refused, or up to date), and the line
// each one leaves in the results file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "surface/conversion_report.h"
#include "tools/tavrin3d/batch/model_list.h"
#include "tools/tavrin3d/batch/placement.h"
#include "tools/tavrin3d/batch/results.h"
#include "tools/tavrin3d/batch/shard.h"
#include "tools/tavrin3d/report/convert_output.h"

namespace tavrin::tool::batch {

struct BatchOptions {
  std::string from;     // the list; empty: none
  std::string shard;    // "K/N" (checked by the option); empty: the whole batch
  std::string results;  // the results file; empty: none
  bool resume = false;
  Layout layout = Layout::kFlat;
  // Of the conversion, for the stamp: every choice that changes the output.
  bool deterministic = false, back_materials = false, preview = false;

  // Whether anything of a batch was asked for: then every output gets its stamp.
  bool Any() const {
    return !from.empty() || !shard.empty() || !results.empty() || resume || layout == Layout::kTree;
  }
  // Whether two models of one output folder refuse only the later one (a list, or folders
  // kept apart by the tree layout) instead of the whole run.
  bool RefusesOneByOne() const { return !from.empty() || layout == Layout::kTree; }
};

class Plan {
 public:
  // Reads the list after the command-line `*models`, cuts out this process's part and
  // leaves the paths to open in `*models`. False with the reason when the list cannot be
  // read.
  bool Make(const BatchOptions& options, std::vector<std::string>* models, std::string* reason);
  // Once the output directory is chosen: the settings the stamps hold and the results
  // file. False with the reason when the results file cannot be opened.
  bool Start(std::string* reason);

  // True, with `*outcome` filled, when the i-th model of the part is settled without
  // converting: its entry failed, or (--resume) its output is up to date.
  bool Settle(std::size_t i, ConvertOutcome* outcome);
  // The i-th model's conversion: its output directory, its stamp, its serial.
  void Prepare(std::size_t i, surface::ConversionOptions* conversion);
  // Appends the i-th model's line to the results file; safe from any thread.
  void Record(std::size_t i, const ConvertOutcome& outcome, const std::string& preview_png);
  // Why the first results line that could not be written was lost; empty when none was.
  std::string ResultsFailure() const;

 private:
  struct Part {
    Entry entry;
    std::string key;   // the output folder below the output directory
    std::string head;  // the stamp's head, once examined
  };
  std::string DirectoryOf(const Part& part) const;
  std::string FolderOf(const Part& part) const;
  std::string HeadOf(Part& part, std::string* problem);
  bool UpToDate(Part& part, std::string* problem);

  BatchOptions options_;
  std::vector<Part> parts_;
  std::string list_folder_;  // see ListFolder
  std::string directory_;    // the output directory, absolute
  std::string settings_;     // the stamp's settings lines
  ResultsFile results_;
  mutable std::mutex failure_mutex_;
  std::string results_failure_;
};

}  // namespace tavrin::tool::batch
