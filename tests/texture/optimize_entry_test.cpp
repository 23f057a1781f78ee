// SPDX-License-Identifier: MIT
// The export as a host sees it (dlopen of the shared library) and the tool's two commands.
#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "Tavrin3DFileSketchup/texture.h"
#include "image/image.h"
#include "tests/support/temp_dir.h"

namespace {

using tavrin::image::Format;

// The fill is a repeatable pattern, not random data: each byte is its index times 7919 modulo 251,
// so the first three are 0, 138 and 25. The same size therefore gives the same picture in each
// run.
std::string Noise(std::uint32_t w, std::uint32_t h, Format format) {
  tavrin::image::Image image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  std::string bytes;
  EXPECT_TRUE(tavrin::image::EncodeImage(image, format, &bytes));
  return bytes;
}

// The result of ReadImageInfo is not looked at here, so a header it cannot read shows only in the
// format and sizes that the callers compare.
tavrin::image::ImageInfo Info(const std::filesystem::path& path) {
  tavrin::image::ImageInfo info;
  const std::string bytes = tavrin::testing::ReadFileBytes(path);
  tavrin::image::ReadImageInfo(bytes.data(), bytes.size(), &info);
  return info;
}

TEST(OptimizationTexture, ExportedUnderItsPlainName) {
  // RTLD_NOW resolves the library's undefined functions at load time, so one that is missing fails
  // here with a message from dlerror and not in the middle of a call.
  void* library = ::dlopen(TAVRIN3D_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Entry = bool (*)(std::u16string, TexturePerfectParam*);
  // dlsym compares the raw symbol name, so a C++ mangled export would not be found. The cast is
  // unchecked: the Entry type has to be kept in step with the export by hand.
  auto entry = reinterpret_cast<Entry>(::dlsym(library, "OptimizationTexture"));
  ASSERT_NE(entry, nullptr);

  tavrin::testing::TempDir dir;
  const auto file = dir.path() / "t.png";
  tavrin::testing::WriteFileBytes(file, Noise(3000, 2000, Format::kPng));
  const std::string before = tavrin::testing::ReadFileBytes(file);
  // A null parameter is refused, while Mode 0 below counts as success with nothing to do. The byte
  // comparison after both calls covers the two of them.
  EXPECT_FALSE(entry(dir.U16("t.png"), nullptr));
  TexturePerfectParam none{0.5, 1024, 0};
  EXPECT_TRUE(entry(dir.U16("t.png"), &none));
  EXPECT_EQ(tavrin::testing::ReadFileBytes(file), before);

  // 3000x2000 becomes 1500x1000, which is not below 1024, and then 750x500. Mode 4 writes JPEG
  // even though the name ends in .png.
  TexturePerfectParam bicubic{0.5, 1024, 4};
  EXPECT_TRUE(entry(dir.U16("t.png"), &bicubic));
  const auto info = Info(file);
  EXPECT_EQ(info.format, Format::kJpeg);
  EXPECT_EQ(info.width, 750u);
  EXPECT_EQ(info.height, 500u);
  EXPECT_EQ(bicubic.Mode, 4);  // only read
  ::dlclose(library);
}

// Both output streams land in one string, because error messages are checked too. The command
// passes through the shell unquoted, so paths in it must not hold spaces. A pipe that cannot be
// opened and a tool ended by a signal both give -1.
int RunTool(const std::string& command, std::string* output) {
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  output->clear();
  while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output->append(buffer, n);
  // The pipe is read to its end first, so the tool is not cut off while writing; pclose then waits
  // for it and returns a wait status, not the plain exit code.
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OptimizeTool, ReducesFilesAndNamesTheOnesThatFail) {
  tavrin::testing::TempDir dir;
  tavrin::testing::WriteFileBytes(dir.path() / "a.png", Noise(800, 600, Format::kPng));
  tavrin::testing::WriteFileBytes(dir.path() / "b.jpg", Noise(640, 640, Format::kJpeg));
  tavrin::testing::WriteFileBytes(dir.path() / "bad.png", "no image");
  const std::string d = dir.path().string() + "/";
  std::string out;
  // With limit 300, 800x600 goes over 400x300 to 200x150, since 400 and 300 are not below the
  // limit, and 640x640 goes over 320 to 160.
  const int code = RunTool(std::string(TAVRIN3D_TOOL_PATH) + " optimize " + d + "a.png " + d +
                               "b.jpg " + d + "bad.png --mode 2 --max-pixels 300 --scale 0.5",
                           &out);
  // One bad file gives exit code 1 but does not stop the others. Code 2, further down, stands for
  // a command line that cannot be used.
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("a.png: 800x600"), std::string::npos) << out;
  EXPECT_NE(out.find("-> 200x150"), std::string::npos) << out;
  EXPECT_NE(out.find("-> 160x160"), std::string::npos) << out;
  EXPECT_NE(out.find("tavrin3d: " + d + "bad.png: not reduced: "), std::string::npos) << out;
  EXPECT_EQ(Info(dir.path() / "a.png").format, Format::kPng);
  EXPECT_EQ(Info(dir.path() / "a.png").width, 200u);

  EXPECT_EQ(RunTool(std::string(TAVRIN3D_TOOL_PATH) + " optimize --mode x " + d + "a.png", &out),
            2);
  EXPECT_EQ(RunTool(std::string(TAVRIN3D_TOOL_PATH) + " optimize", &out), 2);
}

TEST(OptimizeTool, SettingsCommandPrintsPathAndValues) {
  std::string out;
  ASSERT_EQ(RunTool(std::string(TAVRIN3D_TOOL_PATH) + " settings", &out), 0) << out;
  // Only the labels are checked, because the path and the values depend on the machine that runs
  // the test.
  EXPECT_NE(out.find("settings file: "), std::string::npos) << out;
  EXPECT_NE(out.find("exists: "), std::string::npos) << out;
  EXPECT_NE(out.find("Mode="), std::string::npos);
  EXPECT_NE(out.find("MaxPiex="), std::string::npos);
  EXPECT_NE(out.find("Scale="), std::string::npos);
}

}  // namespace
