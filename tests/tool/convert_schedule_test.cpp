// SPDX-License-Identifier: MIT
// A batch starts its costliest models first, measured by what they hold (a small document
// naming a large PNG before a larger document without images), and shares the cores by the
// part of the work left that each model holds.
#include "tools/tavrin3d/commands/convert_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_archive.h"

namespace tavrin::tool {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A flat grey image of that size in that format.
void WriteImage(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                image::Format format) {
  image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(std::size_t{width} * height * 3, 128);
  std::string bytes;
  ASSERT_TRUE(image::EncodeImage(picture, format, &bytes));
  WriteFileBytes(path, bytes);
}

// A COLLADA document naming `images` in <init_from> elements, padded to about `bytes`.
std::string Document(const std::vector<std::string>& images, std::size_t bytes = 0) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
      "COLLADASchema\" version=\"1.4.1\"><library_images>";
  for (std::size_t i = 0; i < images.size(); ++i)
    text +=
        "<image id=\"i" + std::to_string(i) + "\"><init_from>" + images[i] + "</init_from></image>";
  text += "</library_images>";
  while (text.size() < bytes) text += "<!-- padding padding padding padding padding -->\n";
  return text + "</COLLADA>\n";
}

TEST(ConvertSchedule, EstimateCountsEachNamedImageOnceByItsCodec) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "model");
  WriteImage(dir.path() / "model" / "wall.png", 640, 480, image::Format::kPng);
  WriteImage(dir.path() / "model" / "floor.jpg", 300, 200, image::Format::kJpeg);
  WriteImage(dir.path() / "roof.png", 100, 50, image::Format::kPng);
  const std::string roof = "file://" + (dir.path() / "roof.png").string();
  const std::string document = Document({"model/wall.png", "model/floor.jpg", "model/wall.png",
                                         "model/missing.png", roof, "model/floor.jpg"});
  WriteFileBytes(dir.path() / "model.dae", document);

  const ModelWork work = EstimateWork((dir.path() / "model.dae").string());
  EXPECT_EQ(work.document_bytes, document.size());
  EXPECT_FALSE(work.archive);
  EXPECT_EQ(work.images, 3u);  // wall, floor and roof; the missing one counts as nothing
  EXPECT_EQ(work.png_pixels, 640u * 480u + 100u * 50u);
  EXPECT_EQ(work.jpeg_pixels, 300u * 200u);
}

TEST(ConvertSchedule, AnArchiveIsMeasuredByItsBytes) {
  TempDir dir;
  const std::string zip = testing::Zip(dir, {{"doc.kml", "<kml/>"}, {"a.dae", Document({})}});
  WriteFileBytes(dir.path() / "model.kmz", zip);
  const ModelWork work = EstimateWork((dir.path() / "model.kmz").string());
  EXPECT_TRUE(work.archive);
  EXPECT_EQ(work.document_bytes, zip.size());
  EXPECT_EQ(work.images, 0u);
  EXPECT_EQ(EstimateWork((dir.path() / "absent.dae").string()).document_bytes, 0u);
}

TEST(ConvertSchedule, ASmallDocumentWithALargePngStartsBeforeALargerPlainOne) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "small");
  WriteImage(dir.path() / "small" / "photo.png", 1600, 1200, image::Format::kPng);
  WriteFileBytes(dir.path() / "small.dae", Document({"small/photo.png"}));
  WriteFileBytes(dir.path() / "plain_a.dae", Document({}, 200'000));
  WriteFileBytes(dir.path() / "plain_b.dae", Document({}, 100'000));
  const std::vector<std::string> models = {(dir.path() / "plain_b.dae").string(),
                                           (dir.path() / "plain_a.dae").string(),
                                           (dir.path() / "small.dae").string()};
  const std::vector<std::size_t> expected = {2, 1, 0};
  EXPECT_EQ(CostliestFirst(EstimateCosts(models, 2)), expected);
}

TEST(ConvertSchedule, CostliestFirstKeepsTheGivenOrderAmongEquals) {
  const struct {
    std::vector<std::uint64_t> costs;
    std::vector<std::size_t> order;
  } cases[] = {
      {{}, {}},
      {{5}, {0}},
      {{1, 3, 2}, {1, 2, 0}},
      {{4, 4, 9, 4}, {2, 0, 1, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(CostliestFirst(c.costs), c.order);
}

TEST(ConvertSchedule, ShareFollowsThePartOfTheWorkLeft) {
  const struct {
    std::uint64_t cost, unfinished;
    std::size_t workers;
    unsigned cores, threads;
  } cases[] = {
      {10, 100, 15, 15, 1},   // a tenth of the work: 1.5 cores' worth, one whole core
      {50, 100, 15, 15, 7},   // half of it: 7.5, seven cores
      {1, 100, 4, 16, 4},     // a small part: the cores divided by the models at work
      {100, 100, 4, 16, 16},  // the last model left takes every core
      {0, 0, 3, 16, 5},       // nothing known: the even share
      {200, 100, 2, 8, 8},    // more than is left (an estimate): at most every core
      {5, 10, 0, 6, 6},       // no workers given: one model, the whole machine
      {5, 10, 4, 1, 1},       // one core
  };
  for (const auto& c : cases) {
    const platform::ThreadBudget budget = ShareOf(c.cost, c.unfinished, c.workers, c.cores);
    EXPECT_EQ(budget.threads, c.threads) << c.cost << " of " << c.unfinished;
    EXPECT_EQ(budget.texture_workers, c.threads) << c.cost << " of " << c.unfinished;
  }
}

TEST(ConvertSchedule, AModelAloneGetsAThreadPerShareOfItsWork) {
  // Costs in nanoseconds: a start of 7.5 ms, then a thread for each 2 ms of work.
  const struct {
    std::uint64_t cost;
    unsigned cores, threads;
  } cases[] = {
      {0, 16, 1},                        // nothing known
      {7'500'000, 16, 1},                // the start alone
      {9'400'000, 16, 1},                // less than one thread's worth
      {13'500'000, 16, 3},               // 6 ms of work
      {7'500'000 + 40'000'000, 16, 16},  // 20 threads' worth: every core
      {7'500'000 + 40'000'000, 1, 1},
  };
  for (const auto& c : cases) {
    const platform::ThreadBudget budget = LoneShare(c.cost, c.cores);
    EXPECT_EQ(budget.threads, c.threads) << c.cost;
    EXPECT_EQ(budget.texture_workers, 2 * c.threads) << c.cost;
  }
}

TEST(ConvertSchedule, ALoneModelsImagesCountTowardsItsThreads) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "photo");
  WriteImage(dir.path() / "photo" / "a.jpg", 1000, 1000, image::Format::kJpeg);
  WriteFileBytes(dir.path() / "photo.dae", Document({"photo/a.jpg"}));
  WriteFileBytes(dir.path() / "plain.dae", Document({}));
  // 1000 x 1000 JPEG pixels are 8 ms of work: four threads; the plain document has one.
  EXPECT_EQ(LoneBudget((dir.path() / "photo.dae").string(), 16).threads, 4u);
  EXPECT_EQ(LoneBudget((dir.path() / "plain.dae").string(), 16).threads, 1u);
}

}  // namespace
}  // namespace tavrin::tool
