// SPDX-License-Identifier: MIT
// A caller's request that long work stop at its next safe point. The work polls it between
// steps that leave nothing half done (nodes of a walk, images, geometries); copies share the
// caller's flag, and a default one is never raised.
#pragma once

#include <atomic>

namespace tavrin::platform {

// The reason a piece of work stopped on request, as the caller's message shows it.
inline constexpr char kInterruptedReason[] = "interrupted";

class Cancellation {
 public:
  constexpr Cancellation() = default;
  // `flag` outlives the work; raised (set true) by the caller, from any thread or a signal
  // handler.
  explicit constexpr Cancellation(const std::atomic<bool>* flag) : flag_(flag) {}

  bool Requested() const { return flag_ && flag_->load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>* flag_ = nullptr;
};

}  // namespace tavrin::platform
