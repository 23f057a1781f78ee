// SPDX-License-Identifier: MIT
// tavrin3d report FILE.jsonl...: the result files of batch conversions merged into the
// summary one run would print, with the failed models named, a list of them for a rerun
// and a page to look over the batch.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/report/batch_report.h"

namespace tavrin::tool {
namespace {

// Merges the result files of earlier conversions into one summary and, on request, writes a list
// of the failed models and an HTML page. RunReport reads the files once into a BatchResults, from
// which the list, the page and the summary are all made. Problems found while reading are printed
// first, then the files are written, and the summary comes last, so a failed write ends the run
// before it.
struct ReportOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string failed_list;
  std::string html;
};

// Reports its own failure, so a caller only has to return the exit code.
bool WriteWhole(const std::string& path, const std::string& bytes, bool json) {
  std::string error;
  if (platform::WriteFileAtomic(platform::PathFromNative(path), bytes, &error)) return true;
  FailOnPath("report", path, kCannotWrite, error, json);
  return false;
}

// With /work as the current folder, "out/page.html" gives "/work/out" and a bare "page.html" gives
// "/work", where the relative path alone would have no parent. An empty string means the absolute
// path could not be formed.
std::string FolderOfPage(const std::string& page) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(page, error);
  return error ? std::string() : absolute.parent_path().string();
}

// "FILE:LINE: skipped: ..." is a warning; "FILE: not read: ..." fails the report.
void PrintProblem(const std::string& problem) {
  // The failure form is split twice: first the file from the rest, then "not read" from its cause.
  const std::string reason = ReasonOf(problem);
  if (reason.starts_with("skipped: "))
    PrintPathWarning(WhatOf(problem), reason);
  else
    PrintFileError(WhatOf(problem), WhatOf(reason), ReasonOf(reason));
}

int RunReport(const ReportOptions& options) {
  const BatchResults results = ReadResultFiles(options.files);
  for (const std::string& problem : results.problems) PrintProblem(problem);  // -q: errors
  // An empty path means the option was not given.
  if (!options.failed_list.empty() &&
      !WriteWhole(options.failed_list, FailedList(results), options.json))
    return kExitFailure;
  if (!options.html.empty() &&
      !WriteWhole(options.html, BatchPage(results, FolderOfPage(options.html)), options.json))
    return kExitFailure;
  if (options.json)
    PrintBatchJson(stdout, results, options.files);
  else if (!Quiet())
    PrintBatchText(stdout, results);
  std::fflush(stdout);
  // Failure does not hold back the summary: ten models with one failed are printed in full, and
  // the exit code is still kExitFailure.
  return results.unreadable || TotalsOf(results).failed > 0 ? kExitFailure : kExitOk;
}

}  // namespace

// The shared pointer held by the callback keeps the bound fields alive until the command line is
// parsed.
void AddReportCommand(CLI::App& app) {
  auto options = std::make_shared<ReportOptions>();
  CLI::App* sub =
      app.add_subcommand("report", "merge the result files of batch conversions into one summary");
  sub->footer(
      "Reads the result files that convert --results appends to (one JSON object per\n"
      "model and line; - reads standard input) and prints the summary of the whole batch:\n"
      "how many models were converted, up to date or failed, the output's totals, and the\n"
      "failed models with their reasons. A model converted by several runs counts once,\n"
      "by its last line. Exit code 1 when a model failed or a file could not be read.");
  sub->add_option("file", options->files, "the result files (.jsonl)")->required();
  sub->add_flag("--json", options->json, "one JSON document instead of text");
  sub->add_option("--failed-list", options->failed_list,
                  "write the failed models into FILE, one per line, as convert --from reads")
      ->type_name("FILE");
  sub->add_option("--html", options->html,
                  "write a page of every model (status, figures, warnings, preview) into FILE")
      ->type_name("FILE");
  sub->callback([options] { SetExitCode(RunReport(*options)); });
}

}  // namespace tavrin::tool
