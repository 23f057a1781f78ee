// SPDX-License-Identifier: MIT
#include <cinttypes>
#include <string>

#include "platform/text/escape.h"
#include "tools/tavrin3d/report/batch_report.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

// Reports a finished batch in three forms: a short text summary, a JSON document and a list of
// failed paths to convert again. Each form takes its failures from one filter on the status
// "failed", which keeps the order of the results. The filter returns pointers into the caller's
// results, so these must stay alive and unchanged while the pointers are in use. The text and JSON
// counts come from TotalsOf instead.
std::vector<const ModelResult*> Failed(const BatchResults& results) {
  std::vector<const ModelResult*> failed;
  for (const ModelResult& model : results.models)
    if (model.status == "failed") failed.push_back(&model);
  return failed;
}

// The key is written even for an empty value, with null in its place, so every entry has the same
// members.
void StringOrNull(JsonWriter& json, const char* key, const std::string& value) {
  json.Key(key);
  if (value.empty())
    json.Null();
  else
    json.String(value);
}

}  // namespace

void PrintBatchText(std::FILE* out, const BatchResults& results) {
  const BatchTotals totals = TotalsOf(results);
  std::fprintf(out, "%zu models: %zu converted, %zu up to date, %zu failed\n",
               results.models.size(), totals.converted, totals.skipped, totals.failed);
  std::fprintf(out,
               "output: %" PRId64 " faces, %" PRId64 " triangles, %" PRId64
               " textures exported; %zu warnings\n",
               totals.faces, totals.triangles, totals.textures_exported, totals.warnings);
  const auto failed = Failed(results);
  // Without failures the text ends after the two summary lines.
  if (failed.empty()) return;
  std::fprintf(out, "failed (%zu):\n", failed.size());
  for (const ModelResult* model : failed)
    std::fprintf(out, "  %s: %s\n", platform::EscapeControls(model->model).c_str(),
                 platform::EscapeControls(model->reason).c_str());
}

namespace {

// The document's error when the report exits with 1: models failed, or a file not read.
void WriteBatchError(JsonWriter& json, const BatchResults& results, const BatchTotals& totals) {
  // The key must get exactly one value, so each branch returns after writing its own. Failed
  // models win over an unreadable file: 2 failures among 5 models give "2 of 5 models failed",
  // even when a file was unreadable too.
  json.Key("error");
  if (totals.failed > 0) {
    const std::string reason = std::to_string(totals.failed) + " of " +
                               std::to_string(results.models.size()) + " models failed";
    return WriteErrorObject(json, {"report", "", "models failed", reason});
  }
  // Only the first problem fits here; the document's "problems" array holds them all. The empty
  // check is needed because front() on an empty vector is undefined.
  if (results.unreadable)
    return WriteErrorObject(json, {"report", "", "results not read",
                                   results.problems.empty() ? "" : results.problems.front()});
  json.Null();
}

}  // namespace

void PrintBatchJson(std::FILE* out, const BatchResults& results,
                    const std::vector<std::string>& files) {
  const BatchTotals totals = TotalsOf(results);
  JsonWriter json(out);
  BeginJsonDocument(json);
  json.Key("results_files");
  json.BeginArray();
  for (const std::string& file : files) json.String(file);
  json.EndArray();
  json.Key("models");
  json.Integer(static_cast<long long>(results.models.size()));
  json.Key("converted");
  json.Integer(static_cast<long long>(totals.converted));
  json.Key("skipped");
  json.Integer(static_cast<long long>(totals.skipped));
  json.Key("failed");
  json.Integer(static_cast<long long>(totals.failed));
  json.Key("totals");
  json.BeginObject();
  json.Key("faces");
  json.Integer(totals.faces);
  json.Key("triangles");
  json.Integer(totals.triangles);
  json.Key("textures_exported");
  json.Integer(totals.textures_exported);
  json.Key("warnings");
  json.Integer(static_cast<long long>(totals.warnings));
  json.EndObject();
  json.Key("failed_models");
  json.BeginArray();
  for (const ModelResult* model : Failed(results)) {
    json.BeginObject();
    json.Key("model");
    json.String(model->model);
    StringOrNull(json, "output_folder", model->output_folder);
    json.Key("reason");
    json.String(model->reason);
    json.EndObject();
  }
  json.EndArray();
  json.Key("problems");
  json.BeginArray();
  for (const std::string& problem : results.problems) json.String(problem);
  json.EndArray();
  // Writes a member of the top-level object, so it has to run before that object is closed.
  WriteBatchError(json, results, totals);
  json.EndObject();
  json.Finish();
}

std::string FailedList(const BatchResults& results) {
  std::string list = "# the models that failed, for tavrin3d convert --from\n";
  for (const ModelResult* model : Failed(results)) {
    const std::string& path = model->path;
    // A list line cannot hold a line end, and a tab would be read as a size.
    if (path.find_first_of("\n\r\t") != std::string::npos) {
      // Escaping matters even inside a comment: a raw line end would close it, and the rest of the
      // path would stand as an entry of its own.
      list += "# cannot be listed: " + platform::EscapeControls(path) + "\n";
      continue;
    }
    // For example, "#1/a" becomes "./#1/a", which names the same relative file. For an empty path,
    // path[0] is the terminating null, so no prefix is added.
    if (path[0] == '#') list += "./";  // not a comment
    list += path;
    list += '\n';
  }
  return list;
}

}  // namespace tavrin::tool
