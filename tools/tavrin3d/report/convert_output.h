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
  std::string error;  // the library's reason when !ok
  double seconds = 0;
  surface::ConversionReport report;
};

void PrintConvertText(std::FILE* out, const ConvertOutcome& outcome);
// One line: "MODEL -> FOLDER: faces F, textures T, warnings W, S s", or "MODEL: failed: REASON".
void PrintConvertSummaryLine(std::FILE* out, const ConvertOutcome& outcome);
void WriteConvertJson(JsonWriter& json, const ConvertOutcome& outcome);

}  // namespace tavrin::tool
