// SPDX-License-Identifier: MIT
// Reductions on worker threads give the files the serial conversion gives, whatever the
// number of workers, in every mode; an image that cannot be reduced stays as exported.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "image/image.h"
#include "skpimport/texture_jobs.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/flat_image.h"
#include "texture/reduce.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::string Picture(std::uint32_t w, std::uint32_t h, image::Format format, int seed) {
  return PatternImageBytes(w, h, format, 7 + seed, 13);
}

// Every file of the output folder, by its path inside it.
std::map<std::string, std::string> Outputs(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path());
    }
  }
  return files;
}

TEST(TextureJobs, AnyNumberOfWorkersWritesTheSerialFiles) {
  ScopedTmpDir tmp;
  ModelMaker m;
  for (int i = 0; i < 6; ++i) {
    const bool png = i % 2 == 1;
    const std::u16string name = png ? u"photo.png" : u"photo.jpg";
    const std::string bytes = Picture(png ? 1300 : 1500, png ? 1300 : 1000,
                                      png ? image::Format::kPng : image::Format::kJpeg, i);
    const auto tex = m.AddTexture(name, bytes, 1500, 1000);
    const auto mat = m.AddMaterial(u"M" + std::u16string(1, u'0' + i), {}, tex);
    m.AddQuad(ModelMaker::kRoot, mat, {double(i), 0, 0});
    m.AddQuad(ModelMaker::kRoot, mat, {double(i), 5, 0});
  }
  const std::string broken = "not an image at all";
  m.AddQuad(ModelMaker::kRoot, m.AddMaterial(u"Bad", {}, m.AddTexture(u"bad.jpg", broken, 9, 9)));

  for (int mode = 1; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    WriteFileBytes(
        tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini",
        "[TextPerfectParam]\nMode=" + std::to_string(mode) + "\nMaxPiex=1024\nScale=0.5\n");
    std::map<std::string, std::string> serial;
    for (unsigned workers : {1u, 2u, 3u, 8u}) {
      SCOPED_TRACE(workers);
      surface::ConversionOptions options;
      options.threads.texture_workers = workers;
      CountingGuids guids;
      ScopedModel scoped(m.model);
      std::u16string folder;
      ASSERT_TRUE(ConvertModel(u"/models/a.skp", options, &folder)) << surface::LastError();
      const auto files = Outputs(tmp.path() / "a.skp");
      if (workers == 1) {
        serial = files;
        // The serial files themselves: every photo reduced below 1024, the broken image
        // left as the model holds it.
        // Scene file, index file and the folder's lock file, and the seven images.
        ASSERT_EQ(files.size(), 3u + 7u);
        for (const auto& [name, bytes] : files) {
          if (name.rfind("Texture/photo", 0) != 0) continue;
          image::ImageInfo info;
          ASSERT_TRUE(image::ReadImageInfo(bytes.data(), bytes.size(), &info)) << name;
          EXPECT_LT(info.width, 1024u) << name;
        }
        EXPECT_EQ(files.at("Texture/bad.jpg"), broken);
        continue;
      }
      ASSERT_EQ(files.size(), serial.size());
      for (const auto& [name, bytes] : serial) {
        ASSERT_TRUE(files.count(name)) << name;
        // Material ids name the model of one conversion, so the scene files differ there.
        if (name == "a.skp.mod") {
          EXPECT_EQ(files.at(name).size(), bytes.size());
        } else {
          EXPECT_TRUE(SameBytes(files.at(name), bytes)) << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

// The load's colour work keeps each reduction it made for the export of those very bytes
// under the same settings, once; an export under other settings reduces on its own.
TEST(PreparedTextures, AReductionIsTakenOnceForItsBytesAndSettings) {
  ScopedTmpDir tmp;
  WriteFileBytes(tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini",
                 "[TextPerfectParam]\nMode=4\nMaxPiex=128\nScale=0.5\n");
  TexturePerfectParam same;
  same.Mode = 4;
  same.MaxPiex = 128;
  same.Scale = 0.5;
  TexturePerfectParam other = same;
  other.MaxPiex = 64;
  const std::string large = Picture(300, 200, image::Format::kPng, 1);
  const std::string copy = large, small = Picture(100, 80, image::Format::kPng, 2);

  skpimport::PreparedTextures prepared;
  std::uint8_t rgb[3], want[3];
  for (const std::string* bytes : {&large, &small}) {
    ASSERT_TRUE(prepared.Average(*bytes, rgb));
    ASSERT_TRUE(image::AverageColor(bytes->data(), bytes->size(), want));
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(want, want + 3));
  }
  texture::PreparedReduction taken;
  EXPECT_FALSE(prepared.Take(copy, same, &taken));   // equal bytes, another image
  EXPECT_FALSE(prepared.Take(small, same, &taken));  // small enough: nothing was reduced
  ASSERT_TRUE(prepared.Take(large, same, &taken));
  // 300 x 200 under MaxPiex 128: 150 x 100, then 75 x 50.
  EXPECT_EQ(taken.reduced.width, 75u);
  EXPECT_EQ(taken.reduced.height, 50u);
  EXPECT_FALSE(prepared.Take(large, same, &taken));  // once

  ASSERT_TRUE(prepared.Average(large, rgb));
  EXPECT_FALSE(prepared.Take(large, other, &taken));
  EXPECT_FALSE(prepared.Take(large, same, &taken));  // set aside with the other settings
}

}  // namespace
}  // namespace tavrin::testing
