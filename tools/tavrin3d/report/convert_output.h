// SPDX-License-Identifier: MIT
// How `tavrin3d convert` reports one model: a few lines of text, or one JSON object.
#pragma once

#include <cstdio>
#include <string>

#include "surface/conversion_report.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {

struct ConvertOutcome {
  std::string model;          // as given on the command line
  std::string output_folder;  // UTF-8
  bool ok = false;
  bool skipped = false;                // its output was up to date (--resume): nothing converted
  std::string what = "not converted";  // what failed when !ok
  std::string error;                   // the reason when !ok
  double seconds = 0;
  surface::ConversionReport report;
};

void PrintConvertText(std::FILE* out, const ConvertOutcome& outcome);
// One line: "MODEL -> FOLDER: faces F, textures T, warnings W, S s", "MODEL -> FOLDER: up to
// date, skipped" or "MODEL: failed: REASON".
void PrintConvertSummaryLine(std::FILE* out, const ConvertOutcome& outcome);
void WriteConvertJson(JsonWriter& json, const ConvertOutcome& outcome);

// Where a model of a batch came from, for its line in a results file.
struct ResultPlace {
  std::string model;        // as listed or given (the outcome's is the path opened)
  std::string list;         // the list's path as given; empty for a command-line model
  std::size_t line = 0;     // in the list, from 1
  std::string shard;        // "K/N", empty without one
  std::string preview_png;  // the preview drawn, empty when none
};

// One model's line of a results file (docs/batch.md), without its newline.
void WriteResultJson(JsonWriter& json, const ConvertOutcome& outcome, const ResultPlace& place);

}  // namespace tavrin::tool
