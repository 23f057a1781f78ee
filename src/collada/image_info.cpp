// SPDX-License-Identifier: MIT
#include "collada/image_info.h"

#include <algorithm>

#include "collada/loader.h"
#include "image/image.h"

namespace tavrin::collada {

bool ReadImageHeader(const std::string& bytes, ImageHeader* header) {
  image::ImageInfo info;
  if (!image::ReadImageInfo(bytes.data(), bytes.size(), &info)) return false;
  header->width = info.width;
  header->height = info.height;
  return true;
}

void AverageOfImage(const std::string& bytes, ImageHeader* header, image::ColorWork* work) {
  std::uint8_t rgb[3];
  if (work ? work->Average(bytes, rgb) : image::AverageColor(bytes.data(), bytes.size(), rgb))
    for (int i = 0; i < 3; ++i) header->average[i] = rgb[i];
}

// A batch shares the cores among its models; each model's decodes keep to its share. With a
// share of one, the loading thread decodes each colour when it is asked for; otherwise the
// whole share decodes beside it (it is mostly mapping the document meanwhile: one thread
// fewer made 24 large textures 5 % slower).
unsigned AverageThreads(unsigned threads) { return threads > 1 ? threads : 0; }

AverageJobs::~AverageJobs() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::size_t AverageJobs::Add(model::SharedBytes bytes) {
  std::unique_lock lock(mutex_);
  const std::size_t index = outcomes_.size();
  outcomes_.emplace_back();
  queue_.push_back({std::move(bytes), index});
  // A thread more while every one is busy, up to the limit.
  if (idle_ < queue_.size() && threads_.size() < limit_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::exception&) {
      // No thread to be had: Wait takes the job.
    }
  }
  lock.unlock();
  changed_.notify_one();
  return index;
}

void AverageJobs::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void AverageJobs::Run(Job job, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  ImageHeader average;
  bool failed = false;
  try {
    AverageOfImage(job.bytes, &average, work_.get());
  } catch (...) {  // memory for the decode
    failed = true;
  }
  job.bytes.clear();  // the model holds them; this copy is done with
  lock.lock();
  outcomes_[job.index] = {average, true, failed};
  changed_.notify_all();
}

void AverageJobs::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (closed_ || stop_) return;
      ++idle_;
      changed_.wait(lock, [this] { return stop_ || closed_ || !queue_.empty(); });
      --idle_;
      continue;
    }
    if (stop_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    Run(std::move(job), lock);
  }
}

bool AverageJobs::Wait(std::size_t index, ImageHeader* average) {
  std::unique_lock lock(mutex_);
  if (index >= outcomes_.size()) return false;
  if (!outcomes_[index].done) {
    // Not begun by any thread: decoded here rather than waited for.
    const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                     [&](const Job& job) { return job.index == index; });
    if (queued != queue_.end()) {
      Job job = std::move(*queued);
      queue_.erase(queued);
      Run(std::move(job), lock);
    }
    changed_.wait(lock, [&] { return outcomes_[index].done; });
  }
  *average = outcomes_[index].average;
  return !outcomes_[index].failed;
}

void PendingAverages::Add(model::MaterialIndex material, std::size_t job, std::uint8_t alpha) {
  if (by_material_.size() <= material.value) by_material_.resize(material.value + 1);
  by_material_[material.value] = Entry{job, alpha};
}

bool PendingAverages::Wait(model::MaterialIndex material, model::Color* color, bool* failed) {
  if (material.value >= by_material_.size() || !by_material_[material.value]) return false;
  const Entry& entry = *by_material_[material.value];
  ImageHeader average;
  *failed = !jobs_->Wait(entry.job, &average);
  *color = {average.average[0], average.average[1], average.average[2], entry.alpha};
  return true;
}

}  // namespace tavrin::collada
