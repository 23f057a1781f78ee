// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/convert_schedule.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "collada/image_info.h"
#include "collada/image_prefetch.h"
#include "collada/sniff.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"

namespace tavrin::tool {
namespace {

// Nanoseconds of processor time, fitted (see CostOf).
constexpr std::uint64_t kStart = 7'500'000;
constexpr std::uint64_t kPerDocumentByte = 18;
constexpr std::uint64_t kPerArchiveByte = 40;  // mostly compressed images
constexpr std::uint64_t kPerPngPixel = 27;
constexpr std::uint64_t kPerJpegPixel = 8;
// The work that pays for a thread of its own in a model converted alone.
constexpr std::uint64_t kWorkPerThread = 2'000'000;

// Larger documents are mostly geometry to the estimate (8 MiB are 150 ms of work), and a long
// batch would read each twice.
constexpr std::uint64_t kScannedDocument = std::uint64_t{8} << 20;
// Enough of a file for its kind, and of an image for its header (a JPEG's frame header comes
// after its metadata).
constexpr std::uint64_t kHeaderBytes = std::uint64_t{64} << 10;
// Far more than any model has: a document naming more is costed by its first ones.
constexpr std::size_t kMaxImages = 4096;

std::uint64_t FileSize(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Adds the pixels of the image at `path` to `work`, by its codec.
void MeasureImage(const std::filesystem::path& path, ModelWork* work) {
  const std::uint64_t size = FileSize(path);
  std::string bytes;
  if (size == 0 || !collada::ReadFileStart(platform::PathFromNative(path.native()),
                                           std::min(size, kHeaderBytes), &bytes))
    return;
  collada::ImageHeader header;
  if (!collada::ReadImageHeader(bytes, &header)) return;
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
  const bool jpeg = bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xD8;
  (jpeg ? work->jpeg_pixels : work->png_pixels) += pixels;
  ++work->images;
}

// The images the document names: the text of each <init_from> element, each once, the first
// kMaxImages of them. A plain search, not a parse: the estimate must cost far less than the
// load it comes before, and a name it misses only makes the estimate lower.
std::vector<std::string> NamedImages(std::string_view document) {
  constexpr std::string_view kOpen = "<init_from>", kClose = "</init_from>";
  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  for (std::size_t at = document.find(kOpen);
       at != std::string_view::npos && names.size() < kMaxImages; at = document.find(kOpen, at)) {
    at += kOpen.size();
    const std::size_t end = document.find(kClose, at);
    if (end == std::string_view::npos) break;
    std::string_view name = document.substr(at, end - at);
    if (name.substr(0, 7) == "file://") name.remove_prefix(7);
    if (seen.insert(name).second) names.emplace_back(name);
    at = end;
  }
  return names;
}

// EstimateWork, or the size alone when there is no memory to read the document.
ModelWork EstimateOrSize(const std::string& model) {
  try {
    return EstimateWork(model);
  } catch (const std::exception&) {
    return ModelWork{FileSize(model), false, 0, 0, 0};
  }
}

}  // namespace

std::uint64_t CostOf(const ModelWork& work) {
  return kStart + work.document_bytes * (work.archive ? kPerArchiveByte : kPerDocumentByte) +
         work.png_pixels * kPerPngPixel + work.jpeg_pixels * kPerJpegPixel;
}

ModelWork EstimateWork(const std::string& model) {
  ModelWork work;
  work.document_bytes = FileSize(model);
  std::string document;
  const std::u16string path = platform::PathFromNative(model);
  if (!collada::ReadFileStart(path, std::min(work.document_bytes, kHeaderBytes), &document))
    return work;
  const collada::ContentKind kind = collada::SniffContent(document);
  work.archive = kind == collada::ContentKind::kArchive;
  if (kind != collada::ContentKind::kCollada || work.document_bytes > kScannedDocument ||
      !collada::ReadFileStart(path, work.document_bytes, &document))
    return work;
  const std::filesystem::path folder = std::filesystem::path(model).parent_path();
  for (const std::string& name : NamedImages(document)) {
    const std::filesystem::path image(name);
    MeasureImage(image.is_absolute() ? image : folder / image, &work);
  }
  return work;
}

std::vector<std::uint64_t> EstimateCosts(const std::vector<std::string>& models,
                                         std::size_t threads) {
  std::vector<std::uint64_t> costs(models.size());
  platform::ParallelFor(models.size(), static_cast<unsigned>(threads),
                        [&](std::size_t i) { costs[i] = CostOf(EstimateOrSize(models[i])); });
  return costs;
}

std::vector<std::size_t> CostliestFirst(const std::vector<std::uint64_t>& costs) {
  std::vector<std::size_t> order(costs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
  return order;
}

platform::ThreadBudget ShareOf(std::uint64_t cost, std::uint64_t unfinished, std::size_t workers,
                               unsigned cores) {
  const std::size_t all = std::max(1u, cores);
  std::size_t share = std::max<std::size_t>(1, all / std::max<std::size_t>(1, workers));
  if (unfinished > 0) {
    const double part =
        static_cast<double>(std::min(cost, unfinished)) / static_cast<double>(unfinished);
    share = std::max(share, static_cast<std::size_t>(std::floor(part * static_cast<double>(all))));
  }
  return platform::ThreadBudget::Share(static_cast<unsigned>(std::min(share, all)));
}

platform::ThreadBudget LoneShare(std::uint64_t cost, unsigned cores) {
  const std::uint64_t work = cost > kStart ? cost - kStart : 0;
  const unsigned threads = static_cast<unsigned>(
      std::clamp<std::uint64_t>(work / kWorkPerThread, 1, std::max(1u, cores)));
  return {threads, 2 * threads};
}

platform::ThreadBudget LoneBudget(const std::string& model, unsigned cores) {
  ModelWork work;
  work.document_bytes = FileSize(model);
  if (CostOf(work) < kStart + std::uint64_t{cores} * kWorkPerThread) work = EstimateOrSize(model);
  return LoneShare(CostOf(work), cores);
}

}  // namespace tavrin::tool
