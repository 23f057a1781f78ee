// SPDX-License-Identifier: MIT
// Conversions that fail: false, a reason, and the output folder path handed back anyway.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "image/image.h"
#include "platform/text/utf.h"
#include "skpimport/texture_jobs.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/flat_image.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Collects the messages the library shows while it lives.
class MessageSink {
 public:
  MessageSink() {
    SetSKPMessageHandler([](const char16_t* text,
                            void* self) { static_cast<MessageSink*>(self)->texts.push_back(text); },
                         this);
  }
  ~MessageSink() { SetSKPMessageHandler(nullptr, nullptr); }
  std::vector<std::u16string> texts;
};

model::Model TexturedModel() {
  image::Image img;
  img.width = img.height = 4;
  img.pixels.assign(48, 200);
  std::string jpeg;
  EXPECT_TRUE(image::EncodeImage(img, image::Format::kJpeg, &jpeg));
  ModelMaker m;
  m.AddQuad(ModelMaker::kRoot,
            m.AddMaterial(u"Brick_Red 2", {}, m.AddTexture(u"b.jpg", jpeg, 4, 4)));
  return m.model;
}

TEST(ConvertFailure, MissingModelFile) {
  ScopedTmpDir tmp;
  std::u16string folder;
  EXPECT_FALSE(SaveSKPToMod(tmp.U16("nowhere/house.dae"), &folder));
  EXPECT_EQ(folder, tmp.U16("house.dae"));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "house.dae"));
  EXPECT_TRUE(Contains(surface::LastError(), "does not exist")) << surface::LastError();
}

TEST(ConvertFailure, FileThatIsNoModel) {
  std::string binary_skp("\xFF\xFE\xFF\x0E", 4);
  for (char c : std::string("SketchUp Model")) binary_skp += std::string{c, '\0'};
  const struct {
    std::string name, bytes, reason;
  } cases[] = {
      {"notes.dae", "just some words, no model in here\n", "not a model file"},
      {"house.skp", binary_skp + std::string(200, '\x01'), "binary .skp file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTmpDir tmp;
    fs::create_directory(tmp.path() / "in");
    WriteFileBytes(tmp.path() / "in" / c.name, c.bytes);
    std::u16string folder;
    EXPECT_FALSE(SaveSKPToMod(tmp.U16("in/" + c.name), &folder));
    EXPECT_EQ(folder, tmp.U16(c.name));
    EXPECT_TRUE(Contains(surface::LastError(), c.reason)) << surface::LastError();
    EXPECT_TRUE(Contains(surface::LastError(), "not a model file this build can read"))
        << surface::LastError();
  }
}

// A texture without image bytes: its image cannot be written.
model::Model UnwritableTextureModel() {
  model::Model model = TexturedModel();
  model.textures[0].image_bytes.clear();
  return model;
}

TEST(ConvertFailure, TextureThatCannotBeWrittenShowsTheMaterialName) {
  ScopedTmpDir tmp;
  ScopedModel model(UnwritableTextureModel());
  MessageSink sink;
  std::u16string folder;
  EXPECT_FALSE(SaveSKPToMod(u"/m/a.skp", &folder));
  EXPECT_EQ(folder, tmp.U16("a.skp"));
  ASSERT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(sink.texts[0], u"A_Brick-Red#2");
  EXPECT_TRUE(Contains(surface::LastError(), "texture image")) << surface::LastError();
  EXPECT_FALSE(fs::exists(tmp.path() / "a.skp" / "a.skp.pre"));
}

// The same texture on a back side only: written (and failing, shown as the back's) only
// when the back materials are.
TEST(ConvertFailure, BackTextureThatCannotBeWrittenShowsTheBackMaterialName) {
  for (const bool back_materials : {false, true}) {
    SCOPED_TRACE(back_materials);
    ScopedTmpDir tmp;
    model::Model unwritable = UnwritableTextureModel();
    unwritable.faces[0].back_material = unwritable.faces[0].front_material;
    model::Material plain;
    plain.name = u"Plain";
    unwritable.materials.push_back(plain);
    unwritable.faces[0].front_material = model::MaterialIndex{1};
    ScopedModel model(unwritable);
    MessageSink sink;
    surface::ConversionOptions options;
    options.back_materials = back_materials;
    std::u16string folder;
    EXPECT_EQ(ConvertModel(u"/m/a.skp", options, &folder), !back_materials) << surface::LastError();
    EXPECT_EQ(sink.texts, back_materials ? std::vector<std::u16string>{u"B_Brick-Red#2"}
                                         : std::vector<std::u16string>{});
  }
}

// A reduction that fails (the settings ask for a Scale above 1) leaves the exported image as
// it is and the conversion goes on: success, and no reason left behind from the failure.
TEST(ConvertFailure, FailedReductionInASuccessfulConversionLeavesNoReason) {
  ScopedTmpDir tmp;
  ScopedModel model(TexturedModel());
  WriteFileBytes(tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini",
                 "[TextPerfectParam]\nMode=4\nMaxPiex=2\nScale=2\n");
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/m/a.skp", &folder)) << surface::LastError();
  EXPECT_EQ(surface::LastError(), "");
  EXPECT_TRUE(fs::exists(tmp.path() / "a.skp" / "Texture"));
}

// An image whose write fails (the disk full) fails the conversion where the walk met it,
// whether it was written at once (no reduction needed) or on a worker with its reduction
// while the walk went on: one message, for the first such material in the order of faces,
// its reason, and no output.
TEST(ConvertFailure, ImageWriteThatFailsFailsTheConversionAtItsMaterial) {
  const std::string big = PatternImageBytes(1500, 1000, image::Format::kJpeg, 7, 13);
  const std::string small = PatternImageBytes(900, 600, image::Format::kJpeg, 7, 13);
  for (unsigned workers : {1u, 4u}) {
    for (const std::string* bytes : {&big, &small}) {
      SCOPED_TRACE(std::to_string(workers) + (bytes == &big ? " reduced" : " as it is"));
      ScopedTmpDir tmp;
      WriteFileBytes(tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini",
                     "[TextPerfectParam]\nMode=4\nMaxPiex=1024\nScale=0.5\n");
      ModelMaker m;
      m.AddQuad(ModelMaker::kRoot, m.AddMaterial(u"Plain", {}));
      const char16_t* names[] = {u"First One", u"Second", u"Third"};
      for (int i = 0; i < 3; ++i) {
        const auto texture = m.AddTexture(u"photo.jpg", *bytes, 1500, 1000);
        m.AddQuad(ModelMaker::kRoot, m.AddMaterial(names[i], {}, texture), {double(i), 2, 0});
      }
      ScopedModel model(m.model);
      MessageSink sink;
      surface::ConversionOptions options;
      options.threads.texture_workers = workers;
      std::u16string folder;
      {
        // Room for the scene file and the index file, not for an image.
        FileSizeLimit full(16 << 10);
        EXPECT_FALSE(ConvertModel(u"/m/a.skp", options, &folder));
      }
      EXPECT_EQ(sink.texts, std::vector<std::u16string>{u"A_First#One"});
      EXPECT_TRUE(Contains(surface::LastError(), "/Texture/photo.jpg could not be written"))
          << surface::LastError();
      EXPECT_FALSE(fs::exists(tmp.path() / "a.skp" / "a.skp.mod"));
      EXPECT_FALSE(fs::exists(tmp.path() / "a.skp" / "Texture"));
    }
  }
}

TEST(ConvertFailure, WithoutHandlerTheMessageIsOneLineOnStderr) {
  ScopedTmpDir tmp;
  ScopedModel model(UnwritableTextureModel());
  std::u16string folder;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveSKPToMod(u"/m/a.skp", &folder));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "A_Brick-Red#2\n");

  // A name from the model cannot drive the terminal.
  model::Model hostile = UnwritableTextureModel();
  hostile.materials[0].name = u"Red\x1b[2J\r\nfake\x9b";
  ScopedModel hostile_model(hostile);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveSKPToMod(u"/m/b.skp", &folder));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "A_Red\\x1B[2J\\x0D\\x0Afake\\u009B\n");
}

TEST(ConvertFailure, TempDirectoryThatCannotHoldTheFolder) {
  for (bool is_file : {true, false}) {
    ScopedTmpDir tmp;
    ScopedModel model(ModelMaker().model);
    const fs::path base = tmp.path() / "base";
    if (is_file) WriteFileBytes(base, "a file, not a directory");
    ::setenv("TMPDIR", base.c_str(), 1);
    std::u16string folder;
    EXPECT_FALSE(SaveSKPToMod(u"/m/a.skp", &folder));
    EXPECT_EQ(folder, platform::FromUtf8Lenient((base / "a.skp").string()));
    EXPECT_TRUE(Contains(surface::LastError(), "cannot create the output folder"))
        << surface::LastError();
  }
}

TEST(ConvertFailure, BufferedWriteErrorsAreNotSuccess) {
  // A full disk is seen by the buffered files only at their final flush. The empty
  // model's scene file is 384 bytes and its index file longer.
  for (rlim_t limit : {rlim_t{100}, rlim_t{400}}) {
    SCOPED_TRACE(limit);
    ScopedTmpDir tmp;
    ScopedModel model(ModelMaker().model);
    std::u16string folder;
    {
      FileSizeLimit full(limit);
      EXPECT_FALSE(SaveSKPToMod(u"/m/a.skp", &folder));
    }
    EXPECT_TRUE(Contains(surface::LastError(), "cannot write")) << surface::LastError();
    EXPECT_FALSE(fs::exists(tmp.path() / "a.skp" / "a.skp.mod"));
    EXPECT_FALSE(fs::exists(tmp.path() / "a.skp" / "a.skp.pre"));
  }
}

TEST(ConvertFailure, PathsThatNameNoFileAndNullPointers) {
  ScopedTmpDir tmp;
  ScopedModel model(ModelMaker().model);
  std::u16string folder;
  for (const char16_t* path : {u"/m/..", u"/m/.", u"/m/", u""}) {
    EXPECT_FALSE(SaveSKPToMod(path, &folder));
    EXPECT_TRUE(Contains(surface::LastError(), "names no file")) << surface::LastError();
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_FALSE(SaveSKPToMod(u"/m/a.skp", nullptr));
  char16_t buffer[512];
  EXPECT_FALSE(SaveSKPToMod_new(nullptr, buffer));
  EXPECT_FALSE(SaveSKPToMod_new(u"/m/a.skp", nullptr));
}

}  // namespace
}  // namespace tavrin::testing
