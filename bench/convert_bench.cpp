// SPDX-License-Identifier: MIT
// The whole conversion of one model (TAVRIN3D_BENCH_MODEL, a COLLADA or KMZ file) through
// SaveSKPToMod, split into its steps, next to a plain sequential write of the same number
// of bytes. bench/convert_bench.sh makes the model and runs the peer for comparison.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"

namespace {

namespace fs = std::filesystem;

std::string ModelPath() {
  const char* path = std::getenv("TAVRIN3D_BENCH_MODEL");
  return path ? path : "";
}

std::uint64_t g_bytes_written = 0;  // scene file + index file of the last conversion

void BM_Convert(benchmark::State& state) {
  const std::string model = ModelPath();
  if (model.empty()) {
    state.SkipWithError("set TAVRIN3D_BENCH_MODEL to a model file");
    return;
  }
  tavrin::surface::ConversionReport sum;
  for (auto _ : state) {
    std::u16string folder;
    if (!SaveSKPToMod(tavrin::platform::FromUtf8Lenient(model), &folder)) {
      state.SkipWithError(tavrin::surface::LastError().c_str());
      return;
    }
    const tavrin::surface::ConversionReport& r = tavrin::surface::LastConversionReport();
    sum.load_seconds += r.load_seconds;
    sum.scene_seconds += r.scene_seconds;
    sum.read_back_seconds += r.read_back_seconds;
    sum.index_seconds += r.index_seconds;
    sum.statistics = r.statistics;
    g_bytes_written = fs::file_size(tavrin::platform::ToUtf8(r.scene_file)) +
                      fs::file_size(tavrin::platform::ToUtf8(r.index_file));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_s"] = sum.load_seconds / n;
  state.counters["scene_file_s"] = sum.scene_seconds / n;
  state.counters["read_back_s"] = sum.read_back_seconds / n;
  state.counters["index_file_s"] = sum.index_seconds / n;
  state.counters["triangles"] = static_cast<double>(sum.statistics.triangles);
  state.counters["MB_written"] = static_cast<double>(g_bytes_written) / 1e6;
  // Bytes of the two files per second of the steps that write them.
  state.counters["write_MB_per_s"] =
      static_cast<double>(g_bytes_written) / 1e6 /
      ((sum.scene_seconds + sum.read_back_seconds + sum.index_seconds) / n);
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same number of bytes in 1 MiB write(2) calls, closed like the library's files.
void BM_SequentialWrite(benchmark::State& state) {
  if (g_bytes_written == 0) {
    state.SkipWithError("runs after BM_Convert");
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/seq_write.bin";
  std::vector<char> chunk(1 << 20, 'x');
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint64_t left = g_bytes_written;
    while (left > 0) {
      const std::size_t n = left < chunk.size() ? left : chunk.size();
      if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
      left -= n;
    }
    ::close(fd);
  }
  ::unlink(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(g_bytes_written) * state.iterations());
}
BENCHMARK(BM_SequentialWrite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
