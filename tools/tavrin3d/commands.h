// SPDX-License-Identifier: MIT
// The tool's subcommands. Each takes the arguments after its name and returns the exit code.
#pragma once

namespace tavrin::tool {

// Exit codes shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the work failed (bad input file, write error, ...)
inline constexpr int kExitUsage = 2;    // bad command line

int RunDump(int argc, char** argv);
int RunIndex(int argc, char** argv);
int RunOptimize(int argc, char** argv);
int RunSettings(int argc, char** argv);
int RunInspect(int argc, char** argv);
int RunConvert(int argc, char** argv);
int RunPreview(int argc, char** argv);
int RunExport(int argc, char** argv);

// Prints "tavrin3d: <message>" to stderr as one line.
void PrintError(const char* message);

// The command line of a command that takes one file and an optional --json: sets `*file`
// and `*json` and returns -1 to go on, or the exit code to end with (help, usage errors).
// `what` names the file in the error for a second one ("file", "model").
int ParseFileAndJson(const char* command, const char* usage, const char* what, int argc,
                     char** argv, const char** file, bool* json);

}  // namespace tavrin::tool
