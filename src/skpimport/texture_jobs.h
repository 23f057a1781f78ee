// SPDX-License-Identifier: MIT
// The texture reductions of one conversion, run on worker threads while the scene file
// goes on. Each reduction is the one its export would have run, with the settings read at
// that export; images are distinct files, so the order in which they finish changes no
// byte. A failed reduction is not reported, as before.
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
  // worker is allowed or no thread can be started.
  void Reduce(std::u16string path, const TexturePerfectParam& settings);
  // Returns when every reduction handed in has finished.
  void Wait();

 private:
  struct Job {
    std::u16string path;
    TexturePerfectParam settings;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  unsigned idle_ = 0;     // workers waiting for a job
  unsigned running_ = 0;  // jobs taken and not yet finished
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The number of workers of every later conversion: 0 (the default) means the machine's
// cores; 1 runs each reduction on the converting thread at its export.
void SetTextureWorkers(unsigned count);

}  // namespace tavrin
