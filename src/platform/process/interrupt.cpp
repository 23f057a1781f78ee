// SPDX-License-Identifier: MIT
#include "platform/process/interrupt.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace tavrin::platform {
namespace {

// The handler notes the first signal's number and raises a flag; work polls that flag through the
// Cancellation from InterruptRequest, and CaughtInterrupt tells which signal it was.
std::atomic<bool> g_raised{false};
std::atomic<int> g_first{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

void OnInterrupt(int signal_number) {
  int none = 0;
  // Swaps only while g_first is still 0: a SIGTERM after SIGINT finds SIGINT's number there and
  // leaves it.
  g_first.compare_exchange_strong(none, signal_number);
  g_raised.store(true);
}

void Install() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void CatchInterrupts() {
  static std::once_flag installed;
  // A second thread calling meanwhile waits here until both handlers are installed.
  std::call_once(installed, Install);
}

Cancellation InterruptRequest() { return Cancellation(&g_raised); }

int CaughtInterrupt() { return g_first.load(); }

const char* InterruptName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace tavrin::platform
