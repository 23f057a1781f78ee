// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/report/batch_results.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "platform/file/line_reader.h"

namespace tavrin::tool {
namespace {

using nlohmann::json;

// A result line is a few kilobytes; anything far longer is not one of ours, and is skipped
// rather than held.
constexpr std::size_t kMaxLine = std::size_t{16} << 20;

// A missing key, a null and a value of another type all give an empty string, so a caller cannot
// tell them apart.
std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes JSON integers only: a figure written as 12.0 counts as 0, the same as a missing one.
std::int64_t Count(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Keeps the slash so that a relative path can be appended directly: "sets/a.txt" gives "sets/",
// and "a.txt" gives an empty string.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a rerun list must name: the absolute path when the line gives one, else the
// model's path taken from its list's folder as `convert --from` does.
std::string RerunPath(const json& line, const std::string& model) {
  std::string path = Text(line, "path");
  // Only an empty path with a relative model goes on to the list: list "sets/a.txt" and model
  // "m/x.skp" give "sets/m/x.skp". A list of "-" has no folder to start from, so the model stays
  // as it is.
  if (!path.empty() || model.empty() || model[0] == '/') return path.empty() ? model : path;
  const std::string list = Text(line, "list");
  return list.empty() || list == "-" ? model : FolderOf(list) + model;
}

// Figures and seconds are taken independently. A null "figures" leaves has_figures false, which is
// what lets Merger::Take fill them in from an earlier line.
void TakeFigures(const json& line, ModelResult* result) {
  const auto figures = line.find("figures");
  if (figures != line.end() && figures->is_object()) {
    result->has_figures = true;
    result->nodes = Count(*figures, "nodes");
    result->faces = Count(*figures, "faces");
    result->triangles = Count(*figures, "triangles");
    result->textures_exported = Count(*figures, "textures_exported");
  }
  const auto seconds = line.find("seconds");
  if (seconds != line.end() && seconds->is_object()) {
    const auto total = seconds->find("total");
    if (total != seconds->end() && total->is_number()) result->seconds = total->get<double>();
  }
}

// Why a parsed line is not a result of ours; empty when it is one.
std::string NotAResult(const json& line) {
  if (!line.is_object()) return "not a JSON object";
  if (Text(line, "schema") != kResultsSchema) return "not a result line of this tool's schema";
  // TotalsOf counts whatever is neither converted nor skipped as failed, so other words have to be
  // refused here.
  const std::string status = Text(line, "status");
  if (status != "converted" && status != "skipped" && status != "failed")
    return "no status of converted, skipped or failed";
  if (Text(line, "model").empty()) return "no model";
  return "";
}

// Expects a line that passed NotAResult, which makes sure that model and status are not empty.
ModelResult ResultOf(const json& line, std::string where) {
  ModelResult result;
  result.model = Text(line, "model");
  result.path = RerunPath(line, result.model);
  result.output_folder = Text(line, "output_folder");
  result.status = Text(line, "status");
  result.reason = Text(line, "reason");
  const auto warnings = line.find("warnings");
  if (warnings != line.end() && warnings->is_array())
    for (const json& warning : *warnings)
      if (warning.is_string()) result.warnings.push_back(warning.get<std::string>());
  TakeFigures(line, &result);
  result.preview = Text(line, "preview");
  result.where = std::move(where);
  return result;
}

// Folds result lines into one entry per model and output folder. The index holds positions in
// results_->models, not pointers, since the vector moves its elements as it grows. The results
// object is borrowed and must outlive the merger.
class Merger {
 public:
  explicit Merger(BatchResults* results) : results_(results) {}

  void Line(const std::string& text, const std::string& where) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) return;
    // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
    // its contents are looked at.
    const json line = json::parse(text, nullptr, /*allow_exceptions=*/false);
    const std::string problem = line.is_discarded() ? "not JSON" : NotAResult(line);
    if (!problem.empty()) return Problem(where + ": skipped: " + problem);
    Take(ResultOf(line, where));
  }

  void Problem(std::string text) { results_->problems.push_back(std::move(text)); }

 private:
  // The latest line about a model wins; a skip ("up to date") keeps the figures, warnings
  // and preview of the conversion that made the output it found.
  void Take(ModelResult result) {
    auto key = std::make_pair(result.model, result.output_folder);
    // emplace leaves an existing key alone, and the size before push_back is the position a new
    // entry will get.
    const auto [it, fresh] = index_.emplace(std::move(key), results_->models.size());
    if (fresh) return results_->models.push_back(std::move(result));
    ModelResult& earlier = results_->models[it->second];
    // A converted line with 120 faces followed by a skipped one ends as "skipped" with 120 faces.
    // Seconds are not carried over.
    if (result.status == "skipped" && !result.has_figures && earlier.has_figures) {
      result.has_figures = true;
      result.nodes = earlier.nodes;
      result.faces = earlier.faces;
      result.triangles = earlier.triangles;
      result.textures_exported = earlier.textures_exported;
      if (result.preview.empty()) result.preview = earlier.preview;
      if (result.warnings.empty()) result.warnings = earlier.warnings;
    }
    // Replaces in place, so the entry keeps its position from the first line while where names the
    // latest.
    earlier = std::move(result);
  }

  BatchResults* results_;
  std::map<std::pair<std::string, std::string>, std::size_t> index_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void ReadOne(const std::string& file, Merger* merger, bool* unreadable) {
  const bool standard_input = file == "-";
  // stdin is used but not owned, so it stays open; unique_ptr does not call its deleter for a null
  // pointer.
  std::unique_ptr<std::FILE, FileCloser> owned(standard_input ? nullptr
                                                              : std::fopen(file.c_str(), "rb"));
  std::FILE* in = standard_input ? stdin : owned.get();
  if (!in) {
    *unreadable = true;
    return merger->Problem(file + ": not read: " + std::strerror(errno));
  }
  std::string line;
  platform::LineRead read;
  for (std::size_t number = 1; platform::ReadLine(in, kMaxLine, &line, &read); ++number) {
    const std::string where = file + ":" + std::to_string(number);
    // A last line without its newline was cut by a writer that died: not a result.
    if (!read.ended)
      merger->Problem(where + ": skipped: cut short");
    else if (read.too_long)
      merger->Problem(where + ": skipped: longer than any result line");
    else
      merger->Line(line, where);
  }
  // The loop has one exit for end of file and for a read error; ferror tells them apart. Entries
  // taken before the error stay.
  if (std::ferror(in)) {
    *unreadable = true;
    merger->Problem(file + ": read failed: " + std::strerror(errno));
  }
}

}  // namespace

// The order of files decides which line is the latest: a later file overrides an earlier one,
// whatever their dates.
BatchResults ReadResultFiles(const std::vector<std::string>& files) {
  BatchResults results;
  Merger merger(&results);
  for (const std::string& file : files) ReadOne(file, &merger, &results.unreadable);
  return results;
}

// Warnings of failed models are counted, but their figures are left out. The figures a skipped
// model kept are added like those of a converted one.
BatchTotals TotalsOf(const BatchResults& results) {
  BatchTotals totals;
  for (const ModelResult& model : results.models) {
    if (model.status == "converted")
      ++totals.converted;
    else if (model.status == "skipped")
      ++totals.skipped;
    else
      ++totals.failed;
    totals.warnings += model.warnings.size();
    if (model.status == "failed") continue;
    totals.faces += model.faces;
    totals.triangles += model.triangles;
    totals.textures_exported += model.textures_exported;
  }
  return totals;
}

}  // namespace tavrin::tool
