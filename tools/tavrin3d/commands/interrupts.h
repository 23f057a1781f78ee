// SPDX-License-Identifier: MIT
// Ctrl-C and SIGTERM for the commands that stop at safe points (convert, optimize): the work
// stops where nothing is left half written, what is finished stays, and the tool exits with
// 128 + the signal's number (130, 143), saying so.
#pragma once

#include <string>

#include "platform/process/cancellation.h"

namespace tavrin::tool {

// From now on the first SIGINT or SIGTERM raises Interrupts() instead of ending the process;
// `command` names the command in the message ExitCodeAfterInterrupts prints.
void CatchInterrupts(const char* command);
// The request a caught interrupt raises, for the library's work and the command's loops.
platform::Cancellation Interrupts();

// `code`, or, once an interrupt was caught, its exit code after saying on stderr that the
// command was interrupted.
int ExitCodeAfterInterrupts(int code);
// The same code, saying nothing, for a --json document written before the command ends.
int InterruptExitCode(int code);
// "interrupted by SIGINT" once an interrupt was caught; empty before.
std::string InterruptedBy();

}  // namespace tavrin::tool
