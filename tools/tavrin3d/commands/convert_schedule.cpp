// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/convert_schedule.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/thread/parallel.h"

namespace tavrin::tool {

std::vector<std::uintmax_t> FileSizes(const std::vector<std::string>& models) {
  std::vector<std::uintmax_t> sizes(models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(models[i], error);
    sizes[i] = error ? 0 : size;
  }
  return sizes;
}

std::vector<std::size_t> LargestFirst(const std::vector<std::uintmax_t>& sizes) {
  std::vector<std::size_t> order(sizes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

unsigned ShareOf(std::uintmax_t size, std::uintmax_t unfinished, std::size_t workers) {
  const std::size_t cores = platform::Cores();
  std::size_t share = std::max<std::size_t>(1, cores / workers);
  if (unfinished > 0) {
    const double part = static_cast<double>(size) / static_cast<double>(unfinished);
    share =
        std::max(share, static_cast<std::size_t>(std::floor(part * static_cast<double>(cores))));
  }
  return static_cast<unsigned>(std::min(share, cores));
}

}  // namespace tavrin::tool
