// SPDX-License-Identifier: MIT
#include "collada/image_info.h"

#include "collada/loader.h"
#include "image/image.h"

namespace tavrin::slapi::loader {

bool ReadImageHeader(const std::string& bytes, ImageHeader* header) {
  image::ImageInfo info;
  if (!image::ReadImageInfo(bytes.data(), bytes.size(), &info)) return false;
  header->width = info.width;
  header->height = info.height;
  return true;
}

void AverageOfImage(const std::string& bytes, ImageHeader* header) {
  std::uint8_t rgb[3];
  if (image::AverageColor(bytes.data(), bytes.size(), rgb))
    for (int i = 0; i < 3; ++i) header->average[i] = rgb[i];
}

// A batch shares the cores among its models; each model's decodes keep to its share.
unsigned AverageThreads() { return LoaderThreads(); }

AverageJobs::~AverageJobs() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::size_t AverageJobs::Add(SharedBytes bytes) {
  std::unique_lock lock(mutex_);
  const std::size_t index = results_.size();
  results_.emplace_back();
  queue_.push_back({std::move(bytes), index});
  // A thread more while every one is busy, up to the limit.
  if (idle_ < queue_.size() && threads_.size() < limit_) {
    try {
      threads_.emplace_back([this] {
        std::unique_lock worker_lock(mutex_);
        Drain(worker_lock, true);
      });
    } catch (const std::exception&) {
      // No thread to be had: Join takes the job.
    }
  }
  lock.unlock();
  changed_.notify_one();
  return index;
}

void AverageJobs::Drain(std::unique_lock<std::mutex>& lock, bool worker) {
  for (;;) {
    if (queue_.empty()) {
      if (!worker) return;
      ++idle_;
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      --idle_;
      if (queue_.empty()) return;  // stopping
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    ImageHeader average;
    std::exception_ptr error;
    try {
      AverageOfImage(job.bytes, &average);
    } catch (...) {
      error = std::current_exception();
    }
    job.bytes.clear();  // the model holds them; this copy is done with
    lock.lock();
    results_[job.index] = average;
    if (error && !first_error_) first_error_ = error;
    --running_;
    changed_.notify_all();
  }
}

const std::vector<ImageHeader>& AverageJobs::Join() {
  std::unique_lock lock(mutex_);
  Drain(lock, false);
  changed_.wait(lock, [this] { return running_ == 0; });
  stop_ = true;  // nothing more comes: the threads end now rather than with the document
  lock.unlock();
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  if (first_error_) std::rethrow_exception(first_error_);
  return results_;
}

}  // namespace tavrin::slapi::loader
