// SPDX-License-Identifier: MIT
// The tool's commands. Each registers itself on the command line with one Add...Command
// function; its callback runs the command and leaves the exit code with SetExitCode.
#pragma once

#include <string>
#include <string_view>

#include "texture/texture_settings.h"

namespace CLI {
class App;
}

namespace tavrin::tool {

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the work failed (bad input file, write error, ...)
inline constexpr int kExitUsage = 2;    // bad command line

void AddConvertCommand(CLI::App& app);
void AddDumpCommand(CLI::App& app);
void AddExportCommand(CLI::App& app);
void AddIndexCommand(CLI::App& app);
void AddInspectCommand(CLI::App& app);
void AddOptimizeCommand(CLI::App& app);
void AddPreviewCommand(CLI::App& app);
void AddReportCommand(CLI::App& app);
void AddSettingsCommand(CLI::App& app);
void AddHelpCommand(CLI::App& app);

// The exit code main returns once the chosen command's callback is done.
void SetExitCode(int code);
int ExitCode();

// -q (quiet: errors only) and -v (verbose: steps too), given anywhere on the line.
void AddOutputFlags(CLI::App& app);
bool Quiet();
bool Verbose();

// The one error shape: "tavrin3d: <path>: <what failed>: <reason>", on stderr, naming the
// file the user named; no ": <reason>" when the reason is empty.
void PrintFileError(std::string_view path, std::string_view what, std::string_view reason);
// A command's failure about one file: the JSON error document on stdout first when `json`,
// then the one-line error above; returns kExitFailure.
int FailOnPath(std::string_view command, std::string_view path, std::string_view what,
               std::string_view reason, bool json);
// The same for a reason that may name the output first ("OUT: cannot be written: ..."):
// the error then names OUT, else `input` with `what`.
int FailNamingOutput(std::string_view command, std::string_view input, std::string_view output,
                     std::string_view what, std::string_view reason, bool json);
// "tavrin3d: <command>: <message>", on stderr: a failure that concerns no one file.
void PrintCommandError(std::string_view command, std::string_view message);
// The same, with the JSON error document (path null) on stdout first when `json`.
int FailOnCommand(std::string_view command, std::string_view what, std::string_view reason,
                  bool json);
// "tavrin3d: <path>: warning: <message>", on stderr unless quiet.
void PrintPathWarning(std::string_view path, std::string_view message);

// What failed, for the messages above: an input that cannot be read, a file of the wrong
// kind, an output that cannot be written.
inline constexpr char kCannotRead[] = "cannot be read";
inline constexpr char kWrongKind[] = "wrong kind of file";
inline constexpr char kCannotWrite[] = "cannot be written";

// A message of ours that reads "<what failed>: <reason>", split at its first ": ".
std::string WhatOf(std::string_view message);
std::string ReasonOf(std::string_view message);

// --json given anywhere on a command line: usage errors then print the error document too.
bool JsonRequested(int argc, char** argv);
// That document, on stdout: path null, what "usage", exit code 2; `command` empty when
// none was chosen. Other failures outside any command's own report name theirs.
void WriteErrorAloneJson(std::string_view command, std::string_view reason,
                         std::string_view what = "usage", int exit_code = kExitUsage);

// When the settings file is not read (a directory, too large, binary, unreadable): a
// warning naming the cause and that the defaults apply (settings.cpp).
void WarnOnSettingsFile(std::string_view command, const texture::SettingsReading& reading);

// `param` (the settings file's values, perhaps some replaced by options) as a reduction uses
// it: a value none can use is replaced by its default, with a warning naming the settings
// file, the value and what is used instead (settings.cpp).
TexturePerfectParam UsableSettings(std::string_view command,
                                   const texture::SettingsReading& reading,
                                   const TexturePerfectParam& param);

// The reason a path cannot be read as an input file, in the system's words ("No such file
// or directory", "Is a directory", "Permission denied"); empty when it can.
std::string InputProblem(const std::string& path);

// True when both paths name one existing file (however spelled, links too): an output
// that is the input would be written over what is still to be read.
bool IsSameFile(const std::string& a, const std::string& b);
// What failed, and why, when an output is the input.
inline constexpr char kOutputIsInput[] = "is the output file too";
inline constexpr char kNothingWritten[] = "nothing written";

// True when the file's write bits are all off or the system refuses to let us write it (a
// read-only file is refused even to root, whom the system never refuses).
bool IsReadOnly(const std::string& path);

// What a file holds, from its first bytes.
enum class InputKind { kSceneFile, kIndexFile, kCollada, kArchive, kBinarySkp, kOther };
InputKind SniffInput(const std::string& path);
// The reason for handing a file of this kind to a command that takes models (convert,
// inspect) or scene and index files (dump, index); empty when the kind fits or is unknown.
std::string ModelKindProblem(InputKind kind);
std::string SceneKindProblem(InputKind kind, bool index_too);

// Why a file cannot be a command's input: what failed (kCannotRead, kWrongKind) and the
// reason; both empty when it can.
struct InputRefusal {
  std::string what, reason;
  bool refused() const { return !what.empty(); }
};
InputRefusal RefuseModelInput(const std::string& path);
InputRefusal RefuseSceneInput(const std::string& path, bool index_too);

}  // namespace tavrin::tool
