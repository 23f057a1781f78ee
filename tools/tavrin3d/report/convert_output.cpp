// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/report/convert_output.h"

#include "platform/text/escape.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/report/texture_rows.h"

namespace tavrin::tool {

// Reads the report without looking at ok or skipped, so it suits an outcome whose conversion ran;
// for others the figures are whatever the report was left with.
void PrintConvertText(std::FILE* out, const ConvertOutcome& outcome) {
  const skpimport::ConversionStatistics& s = outcome.report.statistics;
  // File names may hold control characters: escaped for the terminal.
  std::fprintf(out, "%s -> %s\n", platform::EscapeControls(outcome.model).c_str(),
               platform::EscapeControls(outcome.output_folder).c_str());
  // The casts fit the arguments to %llu whatever integer type the statistics use on a platform.
  std::fprintf(
      out, "  nodes %u, faces %llu, triangles %llu, materials %llu (%s), textures exported %llu\n",
      s.nodes, static_cast<unsigned long long>(s.faces),
      static_cast<unsigned long long>(s.triangles), static_cast<unsigned long long>(s.materials),
      s.back_materials ? "front sides; the back sides carry their own"
                       : "front sides: the scene file repeats them on the back",
      static_cast<unsigned long long>(s.textures_exported));
  std::fprintf(out, "  faces whose back differs from their front: %llu (%s)\n",
               static_cast<unsigned long long>(s.faces_with_different_back),
               s.back_materials ? "written with their own back materials"
                                : "shown with their front: --back-materials writes their backs");
  // box_min and box_max count only when has_box is set; without a box the line says "empty" rather
  // than giving numbers.
  if (s.has_box) {
    std::fprintf(out, "  model box (inches): min (%g, %g, %g) max (%g, %g, %g)\n", s.box_min[0],
                 s.box_min[1], s.box_min[2], s.box_max[0], s.box_max[1], s.box_max[2]);
  } else {
    std::fprintf(out, "  model box (inches): empty\n");
  }
  const surface::ConversionReport& r = outcome.report;
  std::fprintf(out, "  time %.3f s (load %.3f, scene file %.3f, read-back %.3f, index file %.3f)\n",
               outcome.seconds, r.load_seconds, r.scene_seconds, r.read_back_seconds,
               r.index_seconds);
  // What the storage took of those steps: a conversion cannot beat it.
  std::fprintf(out, "  writes %.3f s to the scene file, %.3f s to the index file\n",
               r.scene_write_seconds, r.index_write_seconds);
  const std::vector<TextureRow> rows = ConversionTextureRows(s);
  if (!rows.empty()) {
    std::fprintf(out, "  textures:\n");
    PrintTextureRows(out, rows, 4);
  }
  if (!s.notes.renamed_materials.empty()) {
    std::fprintf(out, "  materials renamed (an earlier material has the name):\n");
    for (const skpimport::MaterialRename& rename : s.notes.renamed_materials) {
      std::fprintf(out, "    '%s' -> '%s'\n",
                   platform::EscapeControls(platform::ToUtf8(rename.from)).c_str(),
                   platform::EscapeControls(platform::ToUtf8(rename.to)).c_str());
    }
  }
}

// The cases are tested in the order failed, skipped, converted, so a failure is reported even if
// skipped is set. A converted model gives, say, "a.skp -> out: faces 120, textures 3, warnings 0,
// 1.250 s".
void PrintConvertSummaryLine(std::FILE* out, const ConvertOutcome& outcome) {
  const std::string model = platform::EscapeControls(outcome.model);
  if (!outcome.ok) {
    std::fprintf(out, "%s: failed: %s: %s\n", model.c_str(),
                 platform::EscapeControls(outcome.what).c_str(),
                 platform::EscapeControls(outcome.error).c_str());
    return;
  }
  if (outcome.skipped) {
    std::fprintf(out, "%s -> %s: up to date, skipped\n", model.c_str(),
                 platform::EscapeControls(outcome.output_folder).c_str());
    return;
  }
  const skpimport::ConversionStatistics& s = outcome.report.statistics;
  std::fprintf(out, "%s -> %s: faces %llu, textures %llu, warnings %zu, %.3f s\n", model.c_str(),
               platform::EscapeControls(outcome.output_folder).c_str(),
               static_cast<unsigned long long>(s.faces),
               static_cast<unsigned long long>(s.textures_exported), s.notes.warnings.size(),
               outcome.seconds);
}

namespace {

// Writes an array even when nothing was renamed, so the key before it does not hold null. Names go
// in without EscapeControls, which is for terminal output.
void WriteRenamesJson(JsonWriter& json, const std::vector<skpimport::MaterialRename>& renames) {
  json.BeginArray();
  for (const skpimport::MaterialRename& rename : renames) {
    json.BeginObject();
    json.Key("from");
    json.String(platform::ToUtf8(rename.from));
    json.Key("to");
    json.String(platform::ToUtf8(rename.to));
    json.EndObject();
  }
  json.EndArray();
}

// Writes exactly one value after the caller's key: null without a box, else an object whose min
// and max hold the coordinates in their stored order.
void WriteBoxJson(JsonWriter& json, const skpimport::ConversionStatistics& s) {
  if (!s.has_box) {
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("min");
  json.BeginArray();
  for (double v : s.box_min) json.Number(v);
  json.EndArray();
  json.Key("max");
  json.BeginArray();
  for (double v : s.box_max) json.Number(v);
  json.EndArray();
  json.EndObject();
}

// What a conversion that succeeded made: its files and their counts.
void WriteOutputJson(JsonWriter& json, const surface::ConversionReport& r) {
  const skpimport::ConversionStatistics& s = r.statistics;
  // Writes keys only, so the caller must have an object open. WriteConvertJson puts them beside
  // its own keys, WriteResultFigures in an object of their own.
  json.Key("scene_file");
  json.String(platform::ToUtf8(r.scene_file));
  json.Key("index_file");
  json.String(platform::ToUtf8(r.index_file));
  // TakeFigures in batch_results.cpp reads nodes, faces, triangles and textures_exported back by
  // these names; after a rename here it would count them as 0.
  json.Key("nodes");
  json.Integer(s.nodes);
  json.Key("faces");
  json.Integer(static_cast<long long>(s.faces));
  json.Key("triangles");
  json.Integer(static_cast<long long>(s.triangles));
  json.Key("materials_front_sides");
  json.Integer(static_cast<long long>(s.materials));
  json.Key("back_materials");
  json.Bool(s.back_materials);
  json.Key("faces_with_different_back");
  json.Integer(static_cast<long long>(s.faces_with_different_back));
  json.Key("textures_exported");
  json.Integer(static_cast<long long>(s.textures_exported));
  json.Key("box");
  WriteBoxJson(json, s);
}

// The total is the outcome's own time and the rest comes from the report. TakeFigures reads only
// "total" back.
void WriteSecondsJson(JsonWriter& json, const ConvertOutcome& outcome) {
  const surface::ConversionReport& r = outcome.report;
  json.BeginObject();
  json.Key("total");
  json.Seconds(outcome.seconds);
  json.Key("load");
  json.Seconds(r.load_seconds);
  json.Key("scene_file");
  json.Seconds(r.scene_seconds);
  json.Key("read_back");
  json.Seconds(r.read_back_seconds);
  json.Key("index_file");
  json.Seconds(r.index_seconds);
  // Not steps: the storage's part of the scene file and index file steps.
  json.Key("scene_file_writes");
  json.Seconds(r.scene_write_seconds);
  json.Key("index_file_writes");
  json.Seconds(r.index_write_seconds);
  json.EndObject();
}

}  // namespace

// The keys from path to renamed_materials are written in every case. After them a skipped model
// adds only skipped, a failed one adds seconds, and a converted one adds its output and seconds.
void WriteConvertJson(JsonWriter& json, const ConvertOutcome& outcome) {
  const skpimport::ConversionStatistics& s = outcome.report.statistics;
  json.BeginObject();
  json.Key("path");
  json.String(outcome.model);
  json.Key("ok");
  json.Bool(outcome.ok);
  json.Key("output_folder");
  json.String(outcome.output_folder);
  json.Key("error");
  if (!outcome.ok)
    WriteErrorObject(json, {"convert", outcome.model, outcome.what, outcome.error});
  else
    json.Null();
  json.Key("warnings");
  json.BeginArray();
  for (const auto& warning : s.notes.warnings) json.String(warning);
  json.EndArray();
  json.Key("textures");
  WriteTextureRowsJson(json, ConversionTextureRows(s));
  json.Key("renamed_materials");
  WriteRenamesJson(json, s.notes.renamed_materials);
  // The key skipped is written only when true, so a reader has to take its absence as false.
  if (outcome.skipped) {
    json.Key("skipped");
    json.Bool(true);
  } else {
    if (outcome.ok) WriteOutputJson(json, outcome.report);
    json.Key("seconds");
    WriteSecondsJson(json, outcome);
  }
  json.EndObject();
}

namespace {

// Text in batch_results.cpp turns the null back into an empty string, so an empty value survives
// the trip through a results file.
void StringOrNull(JsonWriter& json, const std::string& text) {
  if (text.empty())
    json.Null();
  else
    json.String(text);
}

// What the line says of the model's conversion: status, reason, warnings and figures.
void WriteResultFigures(JsonWriter& json, const ConvertOutcome& outcome) {
  const skpimport::ConversionStatistics& s = outcome.report.statistics;
  const bool converted = outcome.ok && !outcome.skipped;
  json.Key("status");
  // NotAResult accepts these three words and no others. A failure is tested first, so it wins over
  // skipped.
  json.String(!outcome.ok ? "failed" : outcome.skipped ? "skipped" : "converted");
  json.Key("reason");
  StringOrNull(json, outcome.ok ? std::string() : outcome.error);
  json.Key("warnings");
  json.BeginArray();
  for (const auto& warning : s.notes.warnings) json.String(warning);
  json.EndArray();
  json.Key("figures");
  if (converted) {
    json.BeginObject();
    WriteOutputJson(json, outcome.report);
    json.EndObject();
  } else {
    // For a skipped model this null makes Merger::Take keep the figures of an earlier conversion.
    json.Null();
  }
  json.Key("textures");
  WriteTextureRowsJson(json, ConversionTextureRows(s));
  json.Key("renamed_materials");
  WriteRenamesJson(json, s.notes.renamed_materials);
  json.Key("seconds");
  // A model that was skipped or got no output folder has null here, which is read back as 0
  // seconds.
  if (outcome.skipped || outcome.output_folder.empty())
    json.Null();
  else
    WriteSecondsJson(json, outcome);
}

}  // namespace

// The caller must add the newline: ReadOne takes a last line without one for a cut line and skips
// it. The model and output_folder written here together form the key under which Merger joins
// lines.
void WriteResultJson(JsonWriter& json, const ConvertOutcome& outcome, const ResultPlace& place) {
  json.BeginObject();
  json.Key("schema");
  // Has to equal kResultsSchema in batch_results.h, or NotAResult refuses the lines written here.
  json.String("tavrin3d-results/1");
  json.Key("model");
  json.String(place.model);
  json.Key("path");
  // The path that was opened; RerunPath prefers it to joining the list's folder with the model.
  json.String(outcome.model);
  json.Key("list");
  StringOrNull(json, place.list);
  json.Key("line");
  // Lines count from 1, so 0 can stand for a model that did not come from a list.
  if (place.line == 0)
    json.Null();
  else
    json.Integer(static_cast<long long>(place.line));
  json.Key("shard");
  StringOrNull(json, place.shard);
  json.Key("output_folder");
  StringOrNull(json, outcome.output_folder);
  WriteResultFigures(json, outcome);
  json.Key("preview");
  StringOrNull(json, place.preview_png);
  json.EndObject();
}

}  // namespace tavrin::tool
