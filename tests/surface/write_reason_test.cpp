// SPDX-License-Identifier: MIT
// A conversion whose writes fail names the system's reason for the writer that failed (the
// texture image, the scene file, the index file) and leaves the earlier output as it was;
// names too long for the file system are refused before the model is loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/output_fixture.h"

namespace tavrin::testing {
namespace {

// A PNG of noise, which does not compress: its file is about 3 * side * side bytes.
std::string NoisePng(std::uint32_t side) {
  image::Image picture;
  picture.width = picture.height = side;
  picture.pixels.resize(std::size_t{side} * side * 3);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : picture.pixels) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  std::string bytes;
  EXPECT_TRUE(image::EncodeImage(picture, image::Format::kPng, &bytes));
  return bytes;
}

TEST(WriteReason, EachWriterOfAConversionSaysWhyItFailed) {
  ScopedTmpDir tmp;
  const fs::path out = tmp.path() / "house.dae";
  // A large texture beside few faces, and a small one beside many.
  const fs::path textured = tmp.path() / "big" / "house.dae";
  WriteModel(textured, 2, "Alpha", "a.png", 10);
  WriteFileBytes(textured.parent_path() / "a.png", NoisePng(400));
  const fs::path faceted = tmp.path() / "many" / "house.dae";
  WriteModel(faceted, 2, "Alpha", "a.png", 10);
  // Many placements of the faces, which the index file lists one by one.
  std::string text = ReadFileBytes(faceted);
  const std::size_t node = text.find("<node "), end = text.find("</node>") + 7;
  ASSERT_NE(node, std::string::npos);
  std::string nodes;
  for (int i = 0; i < 3000; ++i) nodes += text.substr(node, end - node);
  WriteFileBytes(faceted, text.replace(node, end - node, nodes));
  // The sizes each writer reaches, from good conversions of both models.
  ASSERT_TRUE(Convert(textured)) << surface::LastError();
  const std::uintmax_t texture = fs::file_size(out / "Texture" / "a.png");
  const std::uintmax_t small_files =
      std::max(fs::file_size(out / "house.dae.mod"), fs::file_size(out / "house.dae.pre"));
  ASSERT_TRUE(Convert(faceted)) << surface::LastError();
  const std::uintmax_t scene = fs::file_size(out / "house.dae.mod");
  const std::uintmax_t index = fs::file_size(out / "house.dae.pre");
  ASSERT_GT(texture, 2 * small_files);
  ASSERT_GT(index, scene + 8192);  // the index file, written beside the scene file, is larger
  ASSERT_GT(scene, 16384u);
  const struct {
    const char* what;
    const fs::path& model;
    std::uintmax_t limit;
    const char* writer;
  } cases[] = {
      {"texture image", textured, (texture + small_files) / 2, "the texture image "},
      {"scene file", faceted, scene / 2, "cannot write the scene file "},
      {"index file", faceted, (scene + index) / 2, "cannot write the index file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot(out);
    bool ok;
    {
      FileSizeLimit full(c.limit);
      ok = Convert(c.model);
    }
    EXPECT_FALSE(ok);
    const std::string& error = surface::LastError();
    EXPECT_TRUE(Contains(error, c.writer)) << error;
    EXPECT_TRUE(Contains(error, ": File too large")) << error;
    EXPECT_EQ(Snapshot(out), before);
  }
}

TEST(WriteReason, NamesTooLongForTheFileSystemAreRefusedBeforeLoading) {
  ScopedTmpDir tmp;
  if (::pathconf(tmp.path().c_str(), _PC_NAME_MAX) != 255) GTEST_SKIP() << "not a 255-byte limit";
  const struct {
    std::size_t name_bytes;  // of the model's file name; ".pre" and ".mod" add 4
    bool fits;
  } cases[] = {{251, true}, {252, false}, {255, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_bytes);
    const std::string name = std::string(c.name_bytes - 4, 'n') + ".dae";
    const fs::path model = tmp.path() / "in" / "m.dae";
    WriteModel(model, 1, "Alpha", "a.png", 10);
    const fs::path named = tmp.path() / "in" / name;
    fs::rename(model, named);
    const bool ok = Convert(named);
    EXPECT_EQ(ok, c.fits) << surface::LastError();
    if (c.fits) continue;
    const std::string& error = surface::LastError();
    EXPECT_TRUE(Contains(error, std::to_string(c.name_bytes + 4) + " bytes long")) << error;
    EXPECT_TRUE(Contains(error, "more than the 255 bytes")) << error;
    EXPECT_FALSE(fs::exists(tmp.path() / name)) << "the output folder was made";
  }
}

}  // namespace
}  // namespace tavrin::testing
