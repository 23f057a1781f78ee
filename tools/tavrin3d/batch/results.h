// SPDX-License-Identifier: MIT
// The results file of a batch: one JSON line per model, appended as the model finishes.
#pragma once

#include <string>

#include "platform/file/append_file.h"
#include "tools/tavrin3d/report/convert_output.h"

namespace tavrin::tool::batch {

// The line (with its newline) that records `outcome`.
std::string ResultLine(const ConvertOutcome& outcome, const ResultPlace& place);

class ResultsFile {
 public:
  // Opens `path` for appending (made when missing). False with the reason.
  bool Open(const std::string& path, std::string* reason);
  // Appends the model's line with one write; safe from several threads at once.
  bool Add(const ConvertOutcome& outcome, const ResultPlace& place, std::string* reason);

 private:
  platform::AppendFile file_;
};

}  // namespace tavrin::tool::batch
