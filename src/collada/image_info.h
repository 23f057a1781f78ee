// SPDX-License-Identifier: MIT
// What the loader needs from a texture image: its pixel size and average colour.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/average.h"
#include "model/model.h"

namespace tavrin::collada {

struct ImageHeader {
  std::uint32_t width = 0, height = 0;
  std::uint8_t average[3] = {128, 128, 128};
};

// False when the bytes are not an image the imaging layer reads. The average colour is
// left as it is (AverageOfImage fills it: a decode, worth doing on another thread).
bool ReadImageHeader(const std::string& bytes, ImageHeader* header);
// The average colour of the image into `header`, made by `work` (AverageColor when null);
// left as it is when it cannot be decoded.
void AverageOfImage(const std::string& bytes, ImageHeader* header,
                    image::ColorWork* work = nullptr);

// The threads that decode one document's average colours beside the loading thread (which
// decodes those it asks for before any other began them), of a load of `threads`: none with
// one.
unsigned AverageThreads(unsigned threads);

// The average colours of a document's images, decoded on a few threads of their own while
// the rest of the document is mapped (each image starts as soon as its bytes are read) and
// while the caller goes on with the model: a colour is waited for when it is asked for.
// The colours are made by the image::ColorWork in scope where the jobs are made, if any.
class AverageJobs {
 public:
  explicit AverageJobs(unsigned threads) : limit_(threads), work_(image::ColorWorkInScope()) {}
  ~AverageJobs();  // stops the threads; what was not decoded is dropped
  AverageJobs(const AverageJobs&) = delete;
  AverageJobs& operator=(const AverageJobs&) = delete;

  // Queues the average of `bytes`; returns its index for Wait.
  std::size_t Add(model::SharedBytes bytes);
  // Nothing more is added: each thread ends when it finds the queue empty.
  void Close();
  // The average of job `index` (decoded on this thread when no other has begun it); false
  // when its decode failed (for want of memory).
  bool Wait(std::size_t index, ImageHeader* average);

 private:
  struct Job {
    model::SharedBytes bytes;
    std::size_t index;
  };
  struct Outcome {
    ImageHeader average;
    bool done = false, failed = false;
  };
  // Decodes `job` with the lock released, and records its outcome.
  void Run(Job job, std::unique_lock<std::mutex>& lock);
  // A worker thread: runs queued jobs until the queue is empty and closed, or stopped.
  void Work();

  unsigned limit_;
  std::shared_ptr<image::ColorWork> work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<Outcome> outcomes_;  // by index, written under the mutex
  unsigned idle_ = 0;
  bool closed_ = false, stop_ = false;
  std::vector<std::thread> threads_;
};

// The model's pending colours: textured materials whose colour is their image's average.
class PendingAverages : public model::PendingColors {
 public:
  explicit PendingAverages(std::shared_ptr<AverageJobs> jobs) : jobs_(std::move(jobs)) {}
  // Material `material` takes the average of job `job` with `alpha` as its own.
  void Add(model::MaterialIndex material, std::size_t job, std::uint8_t alpha);
  bool Wait(model::MaterialIndex material, model::Color* color, bool* failed) override;

 private:
  struct Entry {
    std::size_t job;
    std::uint8_t alpha;
  };
  std::shared_ptr<AverageJobs> jobs_;
  std::vector<std::optional<Entry>> by_material_;
};

}  // namespace tavrin::collada
