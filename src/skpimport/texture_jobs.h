// SPDX-License-Identifier: MIT
// The texture reductions of one conversion, run on worker threads while the scene file
// goes on. Each reduction is the one its export would have run, with the settings read at
// that export; images are distinct files, so the order in which they finish changes no
// byte. Each outcome is kept for the conversion's report.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tavrin3DFileSketchup/texture.h"

namespace tavrin {

class TextureJobs {
 public:
  TextureJobs() = default;
  ~TextureJobs();  // waits for every reduction handed in
  TextureJobs(const TextureJobs&) = delete;
  TextureJobs& operator=(const TextureJobs&) = delete;

  // Reduces the image at `path` on a worker, or at once on this thread when only one
  // worker is allowed or no thread can be started. Returns the ticket of its outcome.
  std::size_t Reduce(std::u16string path, const TexturePerfectParam& settings);
  // Returns when every reduction handed in has finished.
  void Wait();
  // Whether the reduction of `ticket` succeeded; meaningful after Wait().
  bool Succeeded(std::size_t ticket);

 private:
  struct Job {
    std::u16string path;
    TexturePerfectParam settings;
    std::size_t ticket;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<bool> outcomes_;  // by ticket
  unsigned idle_ = 0;           // workers waiting for a job
  unsigned running_ = 0;        // jobs taken and not yet finished
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The number of workers of every later conversion: 0 (the default) means the machine's
// cores; 1 runs each reduction on the converting thread at its export.
void SetTextureWorkers(unsigned count);

}  // namespace tavrin
