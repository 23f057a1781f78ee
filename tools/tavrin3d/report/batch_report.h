// SPDX-License-Identifier: MIT
// What `tavrin3d report` makes of merged result files: the summary a batch run prints (text
// or JSON), the list of the models that failed, and a page to look over the batch.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/tavrin3d/report/batch_results.h"

namespace tavrin::tool {

void PrintBatchText(std::FILE* out, const BatchResults& results);
void PrintBatchJson(std::FILE* out, const BatchResults& results,
                    const std::vector<std::string>& files);

// The failed models' files, one per line, as `convert --from` reads a list.
std::string FailedList(const BatchResults& results);

// One self-contained HTML page (no fetch from the network) of every model: status, figures,
// warnings and its preview picture, linked relative to `page_folder` when it can be.
std::string BatchPage(const BatchResults& results, const std::string& page_folder);

}  // namespace tavrin::tool
