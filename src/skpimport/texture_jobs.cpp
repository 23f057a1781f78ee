// SPDX-License-Identifier: MIT
#include "skpimport/texture_jobs.h"

#include <exception>
#include <utility>

#include "image/image_end.h"
#include "platform/thread/parallel.h"
#include "texture/reduce.h"
#include "texture/texture_settings.h"

namespace tavrin::skpimport {
namespace {

// False when the reduction would leave the image as it is: no mode, settings it refuses,
// an image it cannot read, or one small enough already (most textures). Those are settled
// from the image's header, without a worker.
bool NeedsPasses(std::string_view bytes, const TexturePerfectParam& settings) {
  if (settings.Mode < 1 || settings.Mode > 4) return false;
  if (!(settings.Scale > 0.0 && settings.Scale < 1.0) || settings.MaxPiex < 1) return false;
  image::ImageInfo info;
  if (!image::ReadImageInfo(bytes.data(), bytes.size(), &info)) return false;
  bool failed = false;
  return !texture::PlanPasses(info.width, info.height, settings, &failed).empty();
}

// The size and format of an image file's bytes, as a probe of the file would find them.
void Probe(std::string_view bytes, image::ImageInfo* info, std::int64_t* size) {
  *size = static_cast<std::int64_t>(bytes.size());
  if (!image::ReadImageInfo(bytes.data(), bytes.size(), info)) *info = image::ImageInfo{};
}

// Reduces in memory and writes the image once, as the reduction leaves it. Nothing reads
// the staged folder before the conversion moves it into place whole, and a failed
// conversion removes it: plain writes are enough. A reduced image that cannot be written
// leaves the image as exported, as a reduction of the file would.
TextureOutcome ExportImage(platform::FileSystem& files, PreparedTextures& ready,
                           const std::u16string& path, const std::string& bytes,
                           const TexturePerfectParam& settings) {
  TextureOutcome outcome;
  outcome.done = true;
  std::string replaced;
  try {
    texture::PreparedReduction prepared;
    outcome.reduced_ok =
        ready.Take(bytes, settings, &prepared)
            ? texture::ReduceTextureBytes(prepared, path, &replaced, &outcome.reduce_error)
            : texture::ReduceTextureBytes(bytes, path, settings, &replaced, &outcome.reduce_error);
  } catch (...) {
    outcome.reduced_ok = false;  // one that cannot even start leaves the image as exported
    outcome.reduce_error = "out of memory";
    replaced.clear();
  }
  Probe(bytes, &outcome.before, &outcome.bytes_before);
  outcome.ends_early = image::WhereImageEndsEarly(bytes);
  if (!replaced.empty()) {
    if (files.WriteFile(path, replaced, &outcome.error)) {
      outcome.written = true;
      Probe(replaced, &outcome.after, &outcome.bytes_after);
      return outcome;
    }
    outcome.reduced_ok = false;
    outcome.reduce_error = "the reduced image cannot be written: " + outcome.error;
  }
  outcome.written = files.WriteFile(path, bytes, &outcome.error);
  if (outcome.written && outcome.reduced_ok) outcome.error.clear();
  outcome.after = outcome.before;
  outcome.bytes_after = outcome.bytes_before;
  return outcome;
}

}  // namespace

bool PreparedTextures::Average(const std::string& bytes, std::uint8_t rgb[3]) {
  // As the conversion uses them (see CSkpConverter's materials): values no reduction can
  // use replaced by their defaults.
  std::call_once(read_, [this] {
    settings_ = texture::UsableTextureParam(texture::ReadTextureSettings().param);
  });
  if (!texture::ReductionServesAverage(bytes, settings_))
    return image::AverageColor(bytes.data(), bytes.size(), rgb);
  texture::PreparedReduction prepared;
  const bool ok = texture::PrepareReduction(bytes, settings_, &prepared, rgb);
  std::lock_guard lock(mutex_);
  ready_.insert_or_assign(&bytes, std::move(prepared));
  return ok;
}

bool PreparedTextures::Take(const std::string& bytes, const TexturePerfectParam& settings,
                            texture::PreparedReduction* prepared) {
  std::lock_guard lock(mutex_);
  const auto found = ready_.find(&bytes);
  if (found == ready_.end()) return false;
  const TexturePerfectParam& made = found->second.param;
  const bool same = made.Mode == settings.Mode && made.MaxPiex == settings.MaxPiex &&
                    made.Scale == settings.Scale;
  if (same) *prepared = std::move(found->second);
  ready_.erase(found);
  return same;
}

TextureJobs::~TextureJobs() {
  Wait();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::size_t TextureJobs::Export(std::u16string path, model::SharedBytes bytes,
                                const TexturePerfectParam& settings) {
  std::unique_lock lock(mutex_);
  const std::size_t ticket = outcomes_.size();
  outcomes_.emplace_back();
  lock.unlock();
  if (limit_ > 1 && NeedsPasses(bytes.str(), settings)) {
    lock.lock();
    // A worker more while every one is busy, up to the limit.
    if (idle_ <= queue_.size() && workers_.size() < limit_) {
      try {
        workers_.emplace_back([this] { Run(); });
      } catch (const std::exception&) {
        // No thread to be had: the workers there are (if any) take it, or this thread.
      }
    }
    if (!workers_.empty()) {
      queue_.push_back({std::move(path), std::move(bytes), settings, ticket});
      lock.unlock();
      changed_.notify_one();
      return ticket;
    }
    lock.unlock();
  }
  // Here too the reduction settles what it would leave (the image as it is, or a failure
  // for settings it refuses and images it cannot read), from the header.
  TextureOutcome outcome = ExportImage(files_, *prepared_, path, bytes, settings);
  lock.lock();
  outcomes_[ticket] = outcome;
  return ticket;
}

TextureOutcome TextureJobs::Outcome(std::size_t ticket) {
  std::lock_guard lock(mutex_);
  return ticket < outcomes_.size() ? outcomes_[ticket] : TextureOutcome{};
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
    TextureOutcome outcome;
    outcome.done = true;
    try {
      if (!cancel_.Requested())
        outcome = ExportImage(files_, *prepared_, job.path, job.bytes, job.settings);
    } catch (...) {
      // Not even the image could be written: the export fails.
    }
    job.bytes.clear();
    lock.lock();
    outcomes_[job.ticket] = outcome;
    --running_;
    changed_.notify_all();
  }
}

}  // namespace tavrin::skpimport
