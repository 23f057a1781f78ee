// SPDX-License-Identifier: MIT
// The writer's side of a file read while it is written: a reader that reaches the bytes
// written so far waits here until more arrive or the writer says the file is complete.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrin::platform {

class FileGrowth {
 public:
  // The file is closed (or will never be written): its size on disk is final.
  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  bool Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  // Waits a moment for more bytes (the size is polled) or for the end.
  void Pause() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return finished_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
};

}  // namespace tavrin::platform
