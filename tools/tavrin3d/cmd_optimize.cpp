// SPDX-License-Identifier: MIT
// tavrin3d optimize IMAGE... : reduces texture images in place through OptimizationTexture,
// several at once, with the settings file's values unless the options say otherwise.
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Tavrin3DFileSketchup/texture.h"
#include "image/image.h"
#include "platform/text/utf.h"
#include "surface/last_error.h"
#include "texture/texture_settings.h"
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {
namespace {

// Shrinks image files in place on several threads. RunOptimize parses the options, fills the gaps
// from the settings file and starts workers that draw file indexes from a shared counter. Each
// worker runs Optimize on its file and stores the Outcome in that file's own slot, then prints its
// line under a mutex that also guards the progress bar and the count of finished files. The
// failures are gathered after all workers have been joined.
constexpr const char* kUsage =
    "usage: tavrin3d optimize IMAGE... [--mode N] [--max-pixels N] [--scale X] [--jobs N]\n"
    "Reduces each image in place: every pass scales both sides by X until width and height\n"
    "are both below N pixels. Modes: 1 nearest pixel, 2 area average (both keep the file's\n"
    "format), 3 fast, 4 high-quality bicubic (both write JPEG data under the same name);\n"
    "any other mode leaves the files alone. Options missing from the command line come\n"
    "from the texture settings file (see 'tavrin3d settings'). --jobs sets how many files\n"
    "are worked on at once (default: one per core). Prints one line per file with its old\n"
    "and new size; exits with 1 naming the files that failed.\n";

// What one file's line is printed from. A byte count of -1 means that the size could not be read.
struct Outcome {
  bool ok = false;
  std::string error;
  image::ImageInfo before, after;
  long long bytes_before = -1, bytes_after = -1;
};

long long FileBytes(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A width of 0 prints as "?", and a negative byte count leaves the size out. 1572864 bytes print
// as "1.5 MiB" and 2048 as "2.0 KiB"; the switch is at 1048576.
std::string Describe(const image::ImageInfo& info, long long bytes) {
  std::string text = info.width ? std::to_string(info.width) + "x" + std::to_string(info.height)
                                : std::string("?");
  if (bytes >= 0) {
    char size[32];
    if (bytes >= (1 << 20))
      std::snprintf(size, sizeof(size), " %.1f MiB", bytes / 1048576.0);
    else
      std::snprintf(size, sizeof(size), " %.1f KiB", bytes / 1024.0);
    text += size;
  }
  return text;
}

Outcome Optimize(const std::string& path, const TexturePerfectParam& param) {
  Outcome out;
  const std::u16string wide = platform::PathFromNative(path);
  // The old dimensions and size must be taken first, because the call below overwrites the file.
  image::ReadImageFileInfo(wide, &out.before);
  out.bytes_before = FileBytes(path);
  // The call takes a non-const pointer and param is shared by all workers, so each file gets its
  // own copy.
  TexturePerfectParam copy = param;
  out.ok = OptimizationTexture(wide, &copy);
  if (!out.ok) out.error = LastError().empty() ? "failed" : LastError();
  image::ReadImageFileInfo(wide, &out.after);
  out.bytes_after = FileBytes(path);
  return out;
}

// Draws and clears the progress line on a terminal.
class Progress {
 public:
  Progress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {}
  void Clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  void Draw(std::size_t done) {
    if (!shown_) return;
    constexpr std::size_t kWidth = 30;
    // With 3 of 7 files done, 3 * 30 / 7 gives 12 of the 30 cells. A total of 0 shows a full bar
    // instead of dividing by zero.
    const std::size_t filled = total_ ? done * kWidth / total_ : kWidth;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), done, total_);
    std::fflush(stderr);
  }

 private:
  std::size_t total_;
  bool shown_;
};

template <typename T>
bool ParseNumber(std::string_view text, T* value) {
  // The number must use up the whole text: "12px" stops early and fails, and so does an empty
  // value.
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, *value);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

int RunOptimize(int argc, char** argv) {
  std::vector<std::string> files;
  std::optional<std::int32_t> mode, max_pixels;
  std::optional<double> scale;
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    const bool takes_value =
        arg == "--mode" || arg == "--max-pixels" || arg == "--scale" || arg == "--jobs";
    if (takes_value) {
      if (i + 1 >= argc) {
        PrintError(("optimize: " + std::string(arg) + " needs a value").c_str());
        return kExitUsage;
      }
      // The next argument is taken as the value even when it starts with a dash, so "--mode -1" is
      // a number and not an unknown option.
      const std::string_view value = argv[++i];
      std::int32_t n = 0;
      double x = 0;
      bool ok = true;
      if (arg == "--mode") {
        ok = ParseNumber(value, &n);
        mode = n;
      } else if (arg == "--max-pixels") {
        ok = ParseNumber(value, &n);
        max_pixels = n;
      } else if (arg == "--scale") {
        ok = ParseNumber(value, &x);
        scale = x;
      } else {
        // The check for a positive number also protects the cast below, where -1 would turn into a
        // huge count; a bad value returns before jobs is used.
        ok = ParseNumber(value, &n) && n > 0;
        jobs = static_cast<unsigned>(n);
      }
      if (!ok) {
        PrintError(
            ("optimize: bad value '" + std::string(value) + "' for " + std::string(arg)).c_str());
        return kExitUsage;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      PrintError(("optimize: unknown option '" + std::string(arg) + "'").c_str());
      return kExitUsage;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  TexturePerfectParam param;
  // The settings file is read only when at least one of the three values is missing. The options
  // are applied afterwards, so they win over it.
  if (!mode || !max_pixels || !scale) texture::LoadTextureSettings(&param);
  if (mode) param.Mode = *mode;
  if (max_pixels) param.MaxPiex = *max_pixels;
  if (scale) param.Scale = *scale;

  // Sized before the threads start, so the vector never reallocates and each worker can write its
  // own slot without a lock.
  std::vector<Outcome> outcomes(files.size());
  std::atomic<std::size_t> next{0};
  std::size_t done = 0;
  std::mutex print;
  Progress progress(files.size());
  progress.Draw(0);
  auto worker = [&] {
    // The atomic increment gives each index to exactly one worker. A worker ends when its index is
    // past the last file.
    for (std::size_t i; (i = next++) < files.size();) {
      outcomes[i] = Optimize(files[i], param);
      const Outcome& o = outcomes[i];
      // Taken only after the slow work, so files are reduced in parallel while the output lines
      // and the count of finished files stay in step.
      std::lock_guard<std::mutex> lock(print);
      // The bar has to go before the file's line is printed, and is drawn again below it.
      progress.Clear();
      if (o.ok) {
        std::printf("%s: %s -> %s\n", files[i].c_str(), Describe(o.before, o.bytes_before).c_str(),
                    Describe(o.after, o.bytes_after).c_str());
      } else {
        std::printf("%s: %s -> %s, failed: %s\n", files[i].c_str(),
                    Describe(o.before, o.bytes_before).c_str(),
                    Describe(o.after, o.bytes_after).c_str(), o.error.c_str());
      }
      std::fflush(stdout);
      progress.Draw(++done);
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min<std::size_t>(jobs, files.size());
  // Starts at 1 because the calling thread works too. With --jobs 4 and 3 files, count is 3 and
  // two threads are started.
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(worker);
  worker();
  // All outcomes are complete only after the joins, so the loop below can read them without the
  // lock.
  for (auto& t : threads) t.join();
  progress.Clear();

  std::string failed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Lists the failures in command-line order, whatever order the workers finished in.
    if (!outcomes[i].ok) failed += (failed.empty() ? "" : ", ") + files[i];
  }
  if (failed.empty()) return kExitOk;
  PrintError(("optimize: failed: " + failed).c_str());
  return kExitFailure;
}

}  // namespace tavrin::tool
