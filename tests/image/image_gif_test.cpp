// SPDX-License-Identifier: MIT
#include <gif_lib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"
#include "tests/support/temp_dir.h"

namespace tavrin::image {
namespace {

// A GIF made with giflib directly: a screen, one frame at (left, top) whose row y has
// palette index y, lines written in interlaced order when asked.
std::string MakeGif(int screen_w, int screen_h, int left, int top, int w, int h, bool interlace) {
  std::string out;
  auto write = [](GifFileType* gif, const GifByteType* data, int n) -> int {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write, &error);
  std::vector<GifColorType> colors(16);
  for (int i = 0; i < 16; ++i) colors[i] = {static_cast<GifByteType>(i * 10), 0, 0};
  ColorMapObject* map = GifMakeMapObject(16, colors.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, screen_w, screen_h, 4, 0, map), GIF_OK);
  EXPECT_EQ(EGifPutImageDesc(gif, left, top, w, h, interlace, nullptr), GIF_OK);
  std::vector<int> order;
  if (interlace) {
    for (int start : {0, 4, 2, 1}) {
      for (int y = start; y < h; y += start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2)
        order.push_back(y);
    }
  } else {
    for (int y = 0; y < h; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<std::size_t>(w));
  for (int y : order) {
    std::fill(line.begin(), line.end(), static_cast<GifPixelType>(y));
    EXPECT_EQ(EGifPutLine(gif, line.data(), w), GIF_OK);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
  return out;
}

TEST(GifDecode, InterlacedRowsLandInPlace) {
  const std::string bytes = MakeGif(3, 13, 0, 0, 3, 13, true);
  Image image;
  ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &image));
  ASSERT_EQ(image.height, 13u);
  EXPECT_EQ(image.channels, 3u);
  for (std::uint32_t y = 0; y < 13; ++y) EXPECT_EQ(image.pixels[y * 3 * 3], y * 10) << y;
}

TEST(GifDecode, FrameIsPlacedOnTheScreenAndClipped) {
  // A 3 x 4 frame at (1, 2) on a 3 x 5 screen: its last column and row fall outside.
  const std::string bytes = MakeGif(3, 5, 1, 2, 3, 4, false);
  ImageInfo info;
  ASSERT_TRUE(ReadImageInfo(bytes.data(), bytes.size(), &info));
  EXPECT_EQ(info.width, 3u);
  EXPECT_EQ(info.height, 5u);
  Image image;
  ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &image));
  ASSERT_EQ(image.width, 3u);
  ASSERT_EQ(image.height, 5u);
  ASSERT_EQ(image.channels, 4u);
  auto at = [&](int x, int y) { return &image.pixels[(y * 3 + x) * 4]; };
  EXPECT_EQ(at(0, 0)[3], 0);  // outside the frame: transparent
  EXPECT_EQ(at(0, 4)[3], 0);
  EXPECT_EQ(at(1, 2)[3], 255);
  EXPECT_EQ(at(1, 2)[0], 0);   // frame row 0
  EXPECT_EQ(at(2, 4)[0], 20);  // frame row 2, the last one on the screen
}

// The input a fuzzer once ran out of memory on, kept in the corpus (and replayed with it): a
// 3 x 0 screen and a frame of 19789 x 10752 pixels behind some 20 bytes of LZW data. There
// is no picture to decode.
TEST(GifDecode, FrameBeyondItsDataIsRefused) {
  const std::string bytes = testing::ReadFileBytes(
      TAVRIN3D_SOURCE_DIR "/fuzz/corpus/image_loader/regression-oom-gif-frame-beyond-its-data.gif");
  ASSERT_EQ(bytes.size(), 86u);
  ASSERT_EQ(bytes.substr(0, 6), "GIF87a");
  Image image;
  EXPECT_FALSE(DecodeImage(bytes.data(), bytes.size(), &image));
  EXPECT_TRUE(image.pixels.empty());
}

}  // namespace
}  // namespace tavrin::image
