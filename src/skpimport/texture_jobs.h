// SPDX-License-Identifier: MIT
// The exported texture images of one conversion, reduced and written into its staged
// texture folder on worker threads while the scene file goes on. Each image is reduced from
// its bytes in memory, with the settings read at its export, and written once, as the
// reduction leaves it; images are distinct files, so the order in which they finish
// changes no byte. Each outcome is kept for the conversion's report.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Tavrin3DFileSketchup/texture.h"
#include "image/average.h"
#include "image/image.h"
#include "model/model.h"
#include "platform/file/file_system.h"
#include "platform/process/cancellation.h"
#include "texture/reduce.h"

namespace tavrin::skpimport {

// What became of one exported image.
struct TextureOutcome {
  bool done = false;
  bool written = false;  // false: no image is in its place (the export failed)
  bool reduced_ok = true;
  std::string reduce_error;        // why, when the reduction failed
  image::ImageInfo before, after;  // format kUnknown: not readable
  std::int64_t bytes_before = -1, bytes_after = -1;
  std::string error;       // the system's reason when a write failed
  std::string ends_early;  // how the exported image's data ends before its format's end
};

// The colour work of a conversion's load: an image that the conversion's settings will
// reduce is reduced by the decode its colour takes, where that decode serves both, and the
// reduced image waits here for its export. The settings are read (not completed) at the
// first image; an export under other settings reduces on its own.
class PreparedTextures final : public image::ColorWork {
 public:
  bool Average(const std::string& bytes, std::uint8_t rgb[3]) override;
  // Takes out the reduction prepared from these very bytes under `settings`; false when
  // there is none.
  bool Take(const std::string& bytes, const TexturePerfectParam& settings,
            texture::PreparedReduction* prepared);

 private:
  std::once_flag read_;
  TexturePerfectParam settings_;
  std::mutex mutex_;
  // By the bytes' address, which the loaded model keeps from being reused.
  std::unordered_map<const std::string*, texture::PreparedReduction> ready_;
};

class TextureJobs {
 public:
  // Up to `workers` threads (see platform::ThreadBudget::texture_workers); 1 does each
  // export on the calling thread. The images are written through `files` (a test can hand in
  // one that fails).
  explicit TextureJobs(unsigned workers, platform::FileSystem& files = platform::SystemFiles())
      : limit_(workers), files_(files) {}
  ~TextureJobs();  // waits for every export handed in
  TextureJobs(const TextureJobs&) = delete;
  TextureJobs& operator=(const TextureJobs&) = delete;

  // Writes `bytes` as the image at `path`, reduced by `settings`. An image that needs a
  // reduction goes to a worker; one that does not (most textures), or any when only one
  // worker is allowed or no thread can be started, is done at once on this thread.
  // Returns the ticket of its outcome.
  std::size_t Export(std::u16string path, model::SharedBytes bytes,
                     const TexturePerfectParam& settings);
  // Raised, `cancel` leaves the images not yet begun unwritten (their exports fail); one
  // being reduced is finished. Before the first Export.
  void StopWhen(platform::Cancellation cancel) { cancel_ = cancel; }
  // The colour work to hand to the model's load, so that the images it reduces are
  // decoded once.
  std::shared_ptr<image::ColorWork> ColorWork() const { return prepared_; }
  // Returns when every export handed in has finished.
  void Wait();
  // The outcome of `ticket`: done at once for an export made on this thread, else once
  // Wait() has returned.
  TextureOutcome Outcome(std::size_t ticket);

 private:
  struct Job {
    std::u16string path;
    model::SharedBytes bytes;
    TexturePerfectParam settings;
    std::size_t ticket;
  };
  void Run();

  const unsigned limit_;
  platform::FileSystem& files_;
  platform::Cancellation cancel_;
  std::shared_ptr<PreparedTextures> prepared_ = std::make_shared<PreparedTextures>();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<TextureOutcome> outcomes_;  // by ticket
  unsigned idle_ = 0;                     // workers waiting for a job
  unsigned running_ = 0;                  // jobs taken and not yet finished
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tavrin::skpimport
