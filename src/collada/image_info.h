// SPDX-License-Identifier: MIT
// What the loader needs from a texture image: its pixel size and average colour.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/model.h"

namespace tavrin::slapi::loader {

struct ImageHeader {
  std::uint32_t width = 0, height = 0;
  std::uint8_t average[3] = {128, 128, 128};
};

// False when the bytes are not an image the imaging layer reads. The average colour is
// left as it is (AverageOfImage fills it: a decode, worth doing on another thread).
bool ReadImageHeader(const std::string& bytes, ImageHeader* header);
// The average colour of the image into `header`; left as it is when it cannot be decoded.
void AverageOfImage(const std::string& bytes, ImageHeader* header);

// The threads that decode one document's average colours.
unsigned AverageThreads();

// The average colours of a document's images, decoded on a few threads of their own while
// the rest of the document is mapped: each image starts as soon as its bytes are read.
class AverageJobs {
 public:
  explicit AverageJobs(unsigned threads) : limit_(threads) {}
  ~AverageJobs();  // stops the threads; what was not decoded is dropped
  AverageJobs(const AverageJobs&) = delete;
  AverageJobs& operator=(const AverageJobs&) = delete;

  // Queues the average of `bytes`; returns its index in Join's results.
  std::size_t Add(SharedBytes bytes);
  // Every average by index, once all are decoded (this thread takes those not yet begun).
  // The first exception of a decode is thrown here.
  const std::vector<ImageHeader>& Join();

 private:
  struct Job {
    SharedBytes bytes;
    std::size_t index;
  };
  // Runs queued jobs until the queue is empty (or, for a worker, until stopped).
  void Drain(std::unique_lock<std::mutex>& lock, bool worker);

  unsigned limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<ImageHeader> results_;  // by index, written under the mutex
  unsigned idle_ = 0, running_ = 0;
  bool stop_ = false;
  std::exception_ptr first_error_;
  std::vector<std::thread> threads_;
};

}  // namespace tavrin::slapi::loader
