// SPDX-License-Identifier: MIT
// Conversions side by side on threads of one process (as `tavrin3d convert --jobs` runs
// them): each gives the files it gives alone, while both export and reduce textures and
// complete the same settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

#include "Tavrin3DFileSketchup/convert.h"
#include "fileio/scene_parser.h"
#include "image/image.h"
#include "platform/guid/guid.h"
#include "platform/ini/ini_profile.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/flat_image.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::string Picture(std::uint32_t w, std::uint32_t h, image::Format format, int seed) {
  return PatternImageBytes(w, h, format, 5 + seed, 11);
}

// Four textured quads whose images all need reducing, the pictures differing by `seed`.
model::Model TexturedModel(int seed) {
  ModelMaker m;
  for (int i = 0; i < 4; ++i) {
    const bool png = i % 2 == 1;
    const auto tex = m.AddTexture(
        png ? u"p.png" : u"p.jpg",
        Picture(1200, 1100, png ? image::Format::kPng : image::Format::kJpeg, seed * 10 + i), 1200,
        1100);
    std::u16string name = u"M";
    name += static_cast<char16_t>(u'0' + i);
    m.AddQuad(ModelMaker::kRoot, m.AddMaterial(name, {}, tex), {double(i), double(seed), 0});
  }
  return m.model;
}

// The scene file with its material ids' upper halves zeroed: a material id is the model
// API's handle of the material, which holds the serial of the model's load in the process.
std::string WithoutModelSerial(const fs::path& scene_file, std::string bytes) {
  struct FirstId : fileio::SceneVisitor {
    std::optional<std::int64_t> id;
    void Material(const std::u16string&, const CMaterialRecord& m) override {
      if (!id) id = m.MaterialId;
    }
  } first;
  fileio::SceneParser parser;
  EXPECT_TRUE(parser.Parse(scene_file.u16string(), first));
  EXPECT_TRUE(first.id.has_value());
  if (!first.id) return bytes;
  const auto high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*first.id) >> 32);
  const char pattern[4] = {static_cast<char>(high), static_cast<char>(high >> 8),
                           static_cast<char>(high >> 16), static_cast<char>(high >> 24)};
  for (std::size_t at = 0; (at = bytes.find(std::string_view(pattern, 4), at)) != bytes.npos;)
    bytes.replace(at, 4, 4, '\0');
  return bytes;
}

// Every file of the output folder by its path inside it, the scene file without the serial.
std::map<std::string, std::string> Outputs(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The conversion's lock stays beside its files; it holds nothing.
    if (!entry.is_regular_file() || entry.path().filename() == ".tavrin3d.lock") continue;
    std::string bytes = ReadFileBytes(entry.path());
    if (entry.path().extension() == ".mod") bytes = WithoutModelSerial(entry.path(), bytes);
    files[fs::relative(entry.path(), folder).string()] = std::move(bytes);
  }
  return files;
}

// One conversion on a thread of its own, its GUIDs derived from `seed` on that thread.
struct Conversion {
  std::u16string model;
  std::uint64_t seed;
  bool ok = false;
  std::string error;
  void Run() {
    platform::UseDerivedGuids(seed);
    std::u16string folder;
    ok = SaveSKPToMod(model, &folder);
    error = surface::LastError();
  }
};

TEST(ParallelConvert, SideBySideGiveTheFilesOfOneAtATime) {
  ScopedTmpDir tmp;
  const model::Model a = TexturedModel(1), b = TexturedModel(2);
  struct ScopedSource {
    ScopedSource(const model::Model& a, const model::Model& b) {
      testkit::SetModelSourceForTesting([&a, &b](const std::u16string& path, SUModelRef* ref) {
        model::Model copy = path == u"/models/a.skp" ? a : b;
        return slapi::RegisterModel(std::move(copy), ref) ? SU_OK : SU_PARSE_ERROR;
      });
    }
    ~ScopedSource() { testkit::SetModelSourceForTesting(nullptr); }
  } source(a, b);
  // A file without two of its keys: every conversion adds them, each texture export reads it.
  const fs::path settings = tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini";
  const std::string partial = "[TextPerfectParam]\nMode=2\n";

  std::map<std::string, std::string> alone_a, alone_b;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    WriteFileBytes(settings, partial);
    fs::remove_all(tmp.path() / "a.skp");
    fs::remove_all(tmp.path() / "b.skp");
    Conversion first{u"/models/a.skp", 11, false, {}}, second{u"/models/b.skp", 22, false, {}};
    if (round == 0) {  // the reference: one after the other
      std::thread(&Conversion::Run, &first).join();
      std::thread(&Conversion::Run, &second).join();
    } else {
      std::thread one(&Conversion::Run, &first), two(&Conversion::Run, &second);
      one.join();
      two.join();
    }
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    const auto files_a = Outputs(tmp.path() / "a.skp"), files_b = Outputs(tmp.path() / "b.skp");
    // A scene file, an index file and four reduced images each.
    ASSERT_EQ(files_a.size(), 6u);
    ASSERT_EQ(files_b.size(), 6u);
    for (const auto& [name, bytes] : files_a) {
      if (name.rfind("Texture/", 0) != 0) continue;
      image::ImageInfo info;
      ASSERT_TRUE(image::ReadImageInfo(bytes.data(), bytes.size(), &info)) << name;
      EXPECT_LT(info.width, 1024u) << name;
    }
    EXPECT_EQ(platform::GetProfileString(
                  tmp.settings_dir().u16string() + u"/sys/Tavrin3DFileSketchup.dll.ini",
                  u"TextPerfectParam", u"Scale", u"none", 30),
              u"0.5");
    if (round == 0) {
      alone_a = files_a;
      alone_b = files_b;
      EXPECT_NE(files_a.at("a.skp.mod"), files_b.at("b.skp.mod"));
      continue;
    }
    for (const auto& [name, bytes] : alone_a)
      EXPECT_TRUE(SameBytes(files_a.at(name), bytes)) << "a: " << name;
    for (const auto& [name, bytes] : alone_b)
      EXPECT_TRUE(SameBytes(files_b.at(name), bytes)) << "b: " << name;
  }
}

}  // namespace
}  // namespace tavrin::testing
