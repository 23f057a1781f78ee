// SPDX-License-Identifier: MIT
// Loading a large SketchUp-style COLLADA file, next to `assimp info -r` of the same file and
// to two floors: a bare pugixml parse, and a parse that also converts every number. Each
// contender runs in its own process (best time of a few runs, peak resident memory of the
// process), all in one run so the figures share the machine's load.
//
// Usage: bench_model_load [FILE.dae] [--runs N] [--load-only] [--against OTHER]
// --load-only loads the file once in this process (for a profiler) and prints nothing else.
// --against OTHER also times another build of this benchmark (say, of the previous commit)
// loading the same file, each as a whole `--load-only` process, and prints the ratio.
// Without a file, bench/gen_collada.py writes one of about a million triangles.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "collada/loader.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Figure {
  double seconds = 0;  // best of the runs
  long peak_kb = 0;    // largest of the runs
  bool ok = false;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(fs::file_size(path), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

// Runs `work` in a child; it returns its own time (seconds) or a negative value on failure.
Figure InChild(const std::function<double()>& work, int runs) {
  Figure figure;
  figure.seconds = 1e30;
  for (int run = 0; run < runs; ++run) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return figure;
    const pid_t pid = fork();
    if (pid == 0) {
      close(pipe_fds[0]);
      const double seconds = work();
      (void)!write(pipe_fds[1], &seconds, sizeof seconds);
      _exit(0);
    }
    close(pipe_fds[1]);
    double seconds = -1;
    if (read(pipe_fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
    close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (seconds < 0) return figure;
    figure.seconds = std::min(figure.seconds, seconds);
    figure.peak_kb = std::max(figure.peak_kb, usage.ru_maxrss);
    figure.ok = true;
  }
  return figure;
}

// Runs a program with its output discarded; the time covers the whole process.
Figure Program(std::vector<std::string> args, int runs) {
  Figure figure;
  figure.seconds = 1e30;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (int run = 0; run < runs; ++run) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return figure;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return figure;
    figure.seconds = std::min(figure.seconds, seconds);
    figure.peak_kb = std::max(figure.peak_kb, usage.ru_maxrss);
    figure.ok = true;
  }
  return figure;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every number of every text node, as a reader must convert them at the least.
std::size_t ConvertNumbers(pugi::xml_node root, double* sink) {
  std::size_t count = 0;
  for (pugi::xml_node node = root.first_child(); node;) {
    if (node.type() == pugi::node_pcdata) {
      const char* p = node.value();
      const char* end = p + std::strlen(p);
      while (p < end) {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
        if (p >= end) break;
        double value;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc()) break;  // not a number list
        *sink += value;
        ++count;
        p = next;
      }
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
  return count;
}

void Row(const char* name, const Figure& f) {
  if (!f.ok) {
    std::printf("  %-28s  (failed or not installed)\n", name);
    return;
  }
  std::printf("  %-28s %8.3f s %9.1f MB\n", name, f.seconds, f.peak_kb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  int runs = 3;
  bool load_only = false;
  std::string against;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load-only") == 0) {
      load_only = true;
    } else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
      against = argv[++i];
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      file = argv[i];
    }
  }
  fs::path temp;
  if (file.empty()) {
    temp = fs::temp_directory_path() / ("tavrin3d-bench-" + std::to_string(getpid()));
    fs::create_directories(temp);
    file = (temp / "model.dae").string();
    const std::string generator = std::string(TAVRIN3D_SOURCE_DIR) + "/bench/gen_collada.py";
    const std::string command = "python3 '" + generator + "' '" + file + "' > /dev/null";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cannot generate the model with %s\n", generator.c_str());
      return 1;
    }
  }
  if (load_only && !file.empty()) {
    const auto start = Clock::now();
    tavrin::model::Model model;
    const auto result = tavrin::collada::LoadModelFile(tavrin::platform::PathFromNative(file),
                                                       &model, tavrin::platform::Cores());
    std::printf(
        "%s: %.3f s\n",
        result.status == tavrin::collada::LoadStatus::kOk ? "loaded" : result.message.c_str(),
        Seconds(start));
    return result.status == tavrin::collada::LoadStatus::kOk ? 0 : 1;
  }
  std::printf("model: %s (%.1f MB)\n", file.c_str(), fs::file_size(file) / 1e6);

  const Figure ours = InChild(
      [&file] {
        const auto start = Clock::now();
        tavrin::model::Model model;
        const auto result = tavrin::collada::LoadModelFile(tavrin::platform::PathFromNative(file),
                                                           &model, tavrin::platform::Cores());
        if (result.status != tavrin::collada::LoadStatus::kOk) {
          std::fprintf(stderr, "load failed: %s\n", result.message.c_str());
          return -1.0;
        }
        return Seconds(start);
      },
      runs);
  const Figure parse = InChild(
      [&file] {
        const auto start = Clock::now();
        std::string text = ReadAll(file);
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_minimal)) return -1.0;
        return Seconds(start);
      },
      runs);
  const Figure numbers = InChild(
      [&file] {
        const auto start = Clock::now();
        std::string text = ReadAll(file);
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_minimal)) return -1.0;
        double sink = 0;
        if (ConvertNumbers(doc, &sink) == 0) return -1.0;
        return Seconds(start) + (sink == 0.123456789 ? 1e-9 : 0);
      },
      runs);
  const Figure assimp = Program({"assimp", "info", file, "-r"}, runs);

  std::printf("\n  %-28s %10s %12s\n", "", "time", "peak memory");
  Row("tavrin3d LoadModelFile", ours);
  Row("assimp info -r", assimp);
  Row("pugixml parse", parse);
  Row("pugixml parse + numbers", numbers);
  if (ours.ok && assimp.ok)
    std::printf(
        "\n  vs assimp: %.2fx faster (target 3x), memory %.0f%% of assimp's (target 50%%)\n",
        assimp.seconds / ours.seconds, 100.0 * ours.peak_kb / assimp.peak_kb);
  if (ours.ok && numbers.ok)
    std::printf("  vs parse + numbers: %.2fx its time (target at most 2x)\n",
                ours.seconds / numbers.seconds);
  if (!against.empty()) {
    // Whole processes on both sides, interleaved run by run so they share the machine's load.
    Figure self, other;
    self.seconds = other.seconds = 1e30;
    for (int run = 0; run < runs; ++run) {
      const Figure a = Program({fs::canonical("/proc/self/exe").string(), "--load-only", file}, 1);
      const Figure b = Program({against, "--load-only", file}, 1);
      self.ok = a.ok && (run == 0 || self.ok);
      other.ok = b.ok && (run == 0 || other.ok);
      self.seconds = std::min(self.seconds, a.seconds);
      other.seconds = std::min(other.seconds, b.seconds);
      self.peak_kb = std::max(self.peak_kb, a.peak_kb);
      other.peak_kb = std::max(other.peak_kb, b.peak_kb);
    }
    std::printf("\n");
    Row("this build (process)", self);
    Row(against.c_str(), other);
    if (self.ok && other.ok)
      std::printf("  vs %s: %.3fx its time, %.0f%% of its memory (target: time at most 1x)\n",
                  against.c_str(), self.seconds / other.seconds,
                  100.0 * self.peak_kb / other.peak_kb);
  }
  if (!temp.empty()) fs::remove_all(temp);
  return ours.ok ? 0 : 1;
}
