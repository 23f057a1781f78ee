// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM turned into a request to stop: from CatchInterrupts on, the first of
// them raises a flag instead of ending the process, so that the work can stop at a safe
// point and remove what it staged. Later ones change nothing: the stop is already under way,
// and a second signal must not cut it short (a job manager may send SIGTERM after the
// terminal's SIGINT); kill -9 still ends the process at once.
#pragma once

#include "platform/process/cancellation.h"

namespace tavrin::platform {

// Installs the handlers (once; later calls change nothing). The handlers only store to
// lock-free atomics, which is safe in a signal handler. Blocking system calls go on where
// they were (SA_RESTART), so no read or write fails half way for the signal.
void CatchInterrupts();

// The request the first caught interrupt raises; never raised before CatchInterrupts.
Cancellation InterruptRequest();

// The number of the signal caught first (SIGINT or SIGTERM), 0 while none was.
int CaughtInterrupt();

// "SIGINT", "SIGTERM", or "a signal" for another.
const char* InterruptName(int signal_number);

}  // namespace tavrin::platform
