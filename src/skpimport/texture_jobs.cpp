// SPDX-License-Identifier: MIT
#include "skpimport/texture_jobs.h"

#include <atomic>
#include <exception>

#include "image/image.h"
#include "texture/reduce.h"

namespace tavrin {
namespace {

std::atomic<unsigned> g_workers{0};

unsigned WorkerLimit() {
  const unsigned set = g_workers.load(std::memory_order_relaxed);
  if (set != 0) return set;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// False when the reduction would leave the file as it is: no mode, settings it refuses,
// an image it cannot read, or one small enough already (most textures). Those are settled
// here from the image's header, without a worker.
bool NeedsPasses(const std::u16string& path, const TexturePerfectParam& settings) {
  if (settings.Mode < 1 || settings.Mode > 4) return false;
  if (!(settings.Scale > 0.0 && settings.Scale < 1.0) || settings.MaxPiex < 1) return false;
  image::ImageInfo info;
  if (!image::ReadImageFileInfo(path, &info)) return false;
  bool failed = false;
  return !texture::PlanPasses(info.width, info.height, settings, &failed).empty();
}

}  // namespace

void SetTextureWorkers(unsigned count) { g_workers.store(count, std::memory_order_relaxed); }

TextureJobs::~TextureJobs() {
  Wait();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::size_t TextureJobs::Reduce(std::u16string path, const TexturePerfectParam& settings) {
  const unsigned limit = WorkerLimit();
  std::unique_lock lock(mutex_);
  const std::size_t ticket = outcomes_.size();
  outcomes_.push_back(true);
  lock.unlock();
  if (limit > 1 && NeedsPasses(path, settings)) {
    lock.lock();
    // A worker more while every one is busy, up to the limit.
    if (idle_ <= queue_.size() && workers_.size() < limit) {
      try {
        workers_.emplace_back([this] { Run(); });
      } catch (const std::exception&) {
        // No thread to be had: the workers there are (if any) take it, or this thread.
      }
    }
    if (!workers_.empty()) {
      queue_.push_back({std::move(path), settings, ticket});
      lock.unlock();
      changed_.notify_one();
      return ticket;
    }
    lock.unlock();
  }
  const bool ok = texture::ReduceTexture(path, settings, nullptr, texture::Replace::kStaged);
  lock.lock();
  outcomes_[ticket] = ok;
  return ticket;
}

bool TextureJobs::Succeeded(std::size_t ticket) {
  std::lock_guard lock(mutex_);
  return ticket < outcomes_.size() && outcomes_[ticket];
}

void TextureJobs::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void TextureJobs::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    bool ok = false;
    try {
      ok = texture::ReduceTexture(job.path, job.settings, nullptr, texture::Replace::kStaged);
    } catch (...) {
      // One that cannot even start leaves the image as written.
    }
    lock.lock();
    outcomes_[job.ticket] = ok;
    --running_;
    changed_.notify_all();
  }
}

}  // namespace tavrin
