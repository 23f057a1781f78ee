// SPDX-License-Identifier: MIT
// tavrin3d settings [--set KEY=VALUE]... [--json]: where the settings file is, whether it
// exists, its four values and where each came from. Only --set writes.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/utf.h"
#include "texture/texture_settings.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

// Shows where the texture settings file is, which rule found it and what its values read as, and
// changes values on request. RunSettings applies the assignments in order and then calls Show,
// which reads the settings afresh, so the output reflects the writes. ShownOf turns one reading
// into rows and warnings, and the JSON and text printers both work from that result.
// WarnOnSettingsFile and UsableSettings give callers that already hold a reading the matching
// warnings without the rows.
constexpr char kDefaultsApply[] = ": the defaults apply";

struct SettingsOptions {
  // Raw KEY=VALUE texts in command-line order, split only in RunSettings.
  std::vector<std::string> set;
  bool json = false;
};

// The switch has no default, so a compiler that checks enum switches can point out a new source
// left without a text. Values not matched fall through to "none".
const char* SourceText(texture::SettingsSource source) {
  switch (source) {
    case texture::SettingsSource::kEnvironment:
      return "$TAVRIN3D_SETTINGS";
    case texture::SettingsSource::kModuleFolder:
      return "the sys folder two levels above the program's folder";
    case texture::SettingsSource::kUserConfig:
      return "the user's configuration folder ($XDG_CONFIG_HOME or ~/.config)";
    case texture::SettingsSource::kNone:
      break;
  }
  return "none";
}

// Works on the text alone: "/opt/app/bin/../../sys/x.ini" becomes "/opt/sys/x.ini" without a look
// at the disk, so symbolic links are not resolved.
std::string Normalised(const std::u16string& path) {
  return std::filesystem::path(platform::PathToNative(path)).lexically_normal().string();
}

// One value as shown: its key, what was read, and what it reads as.
struct Row {
  const char* key;
  // Points into the SettingsReading. A reference member also makes Row copyable but not
  // assignable, so a vector of rows can be built but not sorted in place.
  const texture::SettingValue& value;
  std::string parsed;
  double number;  // the value as the JSON shows it
  // Chooses between the integer and the floating-point form in WriteRowJson.
  bool integer;
};

// What `settings` shows: where the file is, its rows and what is wrong with them.
struct Shown {
  // Empty when the reading has no path; the JSON then shows null and the text says "none".
  std::string path;
  std::vector<Row> rows;
  std::vector<std::string> warnings;
};

std::vector<Row> RowsOf(const texture::SettingsReading& r) {
  char scale[32];
  // Gives six significant digits, so 0.1234567 is shown as 0.123457. Only the text form is rounded
  // this way; the JSON takes the number itself.
  std::snprintf(scale, sizeof scale, "%g", r.param.Scale);
  // Parsed here from its text, while the other three rows take their numbers from `param`. A
  // double holds every 32-bit integer exactly, so the cast back in WriteRowJson returns the same
  // number.
  const std::int32_t back = texture::ParseSettingInt(r.back_materials.text);
  return {{"Mode", r.mode, std::to_string(r.param.Mode), double(r.param.Mode), true},
          {"MaxPiex", r.max_piex, std::to_string(r.param.MaxPiex), double(r.param.MaxPiex), true},
          {"Scale", r.scale, scale, r.param.Scale, false},
          // Section "Conversion"; the conversion reads it and never writes it.
          {"BackMaterials", r.back_materials, std::to_string(back), double(back), true}};
}

// `r` must outlive the result: its rows refer to the values read.
Shown ShownOf(const texture::SettingsReading& r) {
  Shown shown{r.path.empty() ? std::string() : Normalised(r.path), RowsOf(r), {}};
  // Warnings keep a fixed order: the problem with the file, then values that do not parse, then
  // values that were replaced.
  if (!r.problem.empty()) shown.warnings.push_back(r.problem + kDefaultsApply);
  for (const Row& row : shown.rows) {
    // A text that does not parse as a whole still has a number in its row, so the warning gives
    // both.
    if (!row.value.parses)
      shown.warnings.push_back(std::string(row.key) + " '" + platform::ToUtf8(row.value.text) +
                               "' is not a number as a whole; read as " + row.parsed);
  }
  std::vector<std::string> replaced;
  // Called only for its notes. The usable values it returns are dropped, because the rows show the
  // settings as read and not as corrected.
  texture::UsableTextureParam(r.param, &replaced);
  for (std::string& note : replaced) shown.warnings.push_back(std::move(note));
  return shown;
}

// Shows the raw text beside the number read from it, for example "Scale": {"text": "0.50",
// "value": 0.5, "from": "file"}.
void WriteRowJson(const Row& row, JsonWriter& json) {
  json.Key(row.key);
  json.BeginObject();
  json.Key("text");
  json.String(platform::ToUtf8(row.value.text));
  json.Key("value");
  if (row.integer)
    json.Integer(static_cast<long long>(row.number));
  else
    json.Number(row.number);
  json.Key("from");
  json.String(row.value.from_file ? "file" : "default");
  json.EndObject();
}

void WriteSettingsJson(const texture::SettingsReading& r, const Shown& shown) {
  JsonWriter json(stdout);
  BeginJsonDocument(json);
  json.Key("path");
  if (shown.path.empty())
    json.Null();
  else
    json.String(shown.path);
  json.Key("rule");
  json.String(SourceText(r.source));
  json.Key("exists");
  json.Bool(r.exists);
  json.Key("values");
  json.BeginObject();
  for (const Row& row : shown.rows) WriteRowJson(row, json);
  json.EndObject();
  json.Key("warnings");
  json.BeginArray();
  for (const auto& w : shown.warnings) json.String(w);
  json.EndArray();
  json.EndObject();
  json.Finish();
}

// Prints the parsed numbers; the raw text of a value appears only in a warning about it.
void PrintSettingsText(const texture::SettingsReading& r, const Shown& shown) {
  if (shown.path.empty())
    std::printf("settings file: none (no program path and no home folder): defaults\n");
  else
    std::printf("settings file: %s\n", shown.path.c_str());
  std::printf("found by: %s\n", SourceText(r.source));
  std::printf("exists: %s\n", r.exists ? "yes" : "no");
  for (const Row& row : shown.rows)
    std::printf("%s=%s (%s)\n", row.key, row.parsed.c_str(),
                row.value.from_file ? "file" : "default");
  for (const auto& w : shown.warnings) PrintPathWarning(shown.path, w);
}

int Show(const SettingsOptions& options) {
  // Declared before `shown`, whose rows refer to it, and so destroyed after it.
  const texture::SettingsReading r = texture::ReadTextureSettings();
  const Shown shown = ShownOf(r);
  if (options.json)
    WriteSettingsJson(r, shown);
  else
    PrintSettingsText(r, shown);
  // Warnings and a missing file do not change the exit code, since showing them is the command's
  // purpose.
  return kExitOk;
}

// The reader names the file first ("'PATH': is a directory, ...: left as it is"): the line
// then names it as every error does.
int FailToSet(const std::string& error, bool json) {
  // In "'a.ini': is a directory: left as it is" the closing quote is at 6. The path is then the 5
  // characters from 1, and the rest starts at 9, past the quote, colon and space.
  const std::size_t end = error.find("': ");
  if (!error.starts_with('\'') || end == std::string::npos) {
    if (json) WriteJsonError(stdout, {"settings", "", "not set", error});
    PrintCommandError("settings", error);  // the reason names the setting itself
    return kExitFailure;
  }
  const std::string rest = error.substr(end + 3);
  return FailOnPath("settings", error.substr(1, end - 1), WhatOf(rest), ReasonOf(rest), json);
}

// Assignments are written one at a time and the first failure stops the run. Earlier writes stay:
// "--set Mode=2 --set Scale" stores Mode and then returns kExitUsage.
int RunSettings(const SettingsOptions& options) {
  for (const std::string& assignment : options.set) {
    // Only the first '=' separates, so a value may contain more of them.
    const std::size_t equals = assignment.find('=');
    std::string error;
    if (equals == std::string::npos) {
      const std::string reason = "--set takes KEY=VALUE, not '" + assignment + "'";
      if (options.json) WriteJsonError(stdout, {"settings", "", "usage", reason, kExitUsage});
      PrintCommandError("settings", reason);
      return kExitUsage;
    }
    if (!texture::WriteTextureSetting(platform::PathFromNative(assignment.substr(0, equals)),
                                      platform::PathFromNative(assignment.substr(equals + 1)),
                                      &error)) {
      return FailToSet(error, options.json);
    }
  }
  return Show(options);
}

}  // namespace

// The command name is not needed because the warning names the settings file.
void WarnOnSettingsFile(std::string_view /*command*/, const texture::SettingsReading& reading) {
  if (!reading.problem.empty())
    PrintPathWarning(Normalised(reading.path), reading.problem + kDefaultsApply);
}

// The values checked are those in `param`; `reading` only supplies the path that warnings name. A
// caller can therefore pass values that differ from the file's.
TexturePerfectParam UsableSettings(std::string_view command,
                                   const texture::SettingsReading& reading,
                                   const TexturePerfectParam& param) {
  std::vector<std::string> replaced;
  const TexturePerfectParam usable = texture::UsableTextureParam(param, &replaced);
  const std::string path = reading.path.empty() ? std::string() : Normalised(reading.path);
  for (const std::string& note : replaced) {
    // PrintCommandError also serves for real errors, so the branch without a path tests Quiet()
    // itself before printing a mere warning.
    if (!path.empty())
      PrintPathWarning(path, note);
    else if (!Quiet())
      PrintCommandError(command, "warning: " + note);  // no settings file to name
  }
  return usable;
}

void AddSettingsCommand(CLI::App& app) {
  auto options = std::make_shared<SettingsOptions>();
  CLI::App* sub = app.add_subcommand("settings", "print (or set) the settings file and its values");
  sub->footer(
      "Prints the texture settings file's path (normalised), the rule that found it, whether\n"
      "it exists, and Mode, MaxPiex and Scale (section TextPerfectParam) and BackMaterials\n"
      "(section Conversion: 1 makes every conversion write each face's own back material, as\n"
      "convert --back-materials does) with where each came from (file or default); warns on\n"
      "a value that does not parse as a whole. Reads only: nothing is written\n"
      "unless --set is given. The file is $TAVRIN3D_SETTINGS when set; else\n"
      "sys/Tavrin3DFileSketchup.dll.ini two folders above the program's folder, when that\n"
      "folder exists; else $XDG_CONFIG_HOME/tavrin3d/Tavrin3DFileSketchup.dll.ini\n"
      "(default ~/.config/...).");
  sub->add_option("--set", options->set, "write one value, e.g. --set Mode=2 (repeatable)")
      ->type_name("KEY=VALUE");
  sub->add_flag("--json", options->json, "one JSON object instead of text");
  // The callback runs after the whole command line has been parsed, so a mistyped option ends the
  // run before any setting is written.
  sub->callback([options] { SetExitCode(RunSettings(*options)); });
}

}  // namespace tavrin::tool
