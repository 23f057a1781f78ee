// SPDX-License-Identifier: MIT
#include "texture/reduce.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "image/image.h"
#include "tests/support/temp_dir.h"

namespace tavrin::texture {
namespace {

using image::Format;
using image::Image;

// The arguments run Mode, MaxPiex, Scale, while brace initialisation of the struct takes Scale
// first and Mode last.
TexturePerfectParam Param(int mode, int max_piex, double scale = 0.5) {
  TexturePerfectParam p;
  p.Mode = mode;
  p.MaxPiex = max_piex;
  p.Scale = scale;
  return p;
}

// f is called row by row from the top, left to right within a row. Noise depends on this order,
// since its generator carries state from one pixel to the next.
Image MakeImage(std::uint32_t w, std::uint32_t h,
                const std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>& f) {
  Image image;
  image.width = w;
  image.height = h;
  image.pixels.resize(std::size_t{w} * h * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto c = f(x, y);
      std::copy(c.begin(), c.end(), &image.pixels[(std::size_t{y} * w + x) * 3]);
    }
  }
  return image;
}

// Every pixel tells where it came from.
Image Coordinates(std::uint32_t w, std::uint32_t h) {
  // The coordinates are cut to 8 bits, so a pixel names its origin uniquely only up to 256 columns
  // and rows.
  return MakeImage(w, h, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                       7};
  });
}

// The generator starts from the same state in each call, so equal sizes give equal pictures and a
// test can build its reference separately.
Image Noise(std::uint32_t w, std::uint32_t h) {
  std::uint32_t state = 12345;
  return MakeImage(w, h, [&](std::uint32_t, std::uint32_t) {
    std::array<std::uint8_t, 3> c;
    for (auto& v : c) {
      state = state * 1664525 + 1013904223;
      // The product wraps at 32 bits, and the top byte is taken because the low bits of such a
      // generator repeat after short periods. The first byte comes out as 5.
      v = static_cast<std::uint8_t>(state >> 24);
    }
    return c;
  });
}

// The step between pixels follows the image's own channel count, so this works with and without
// alpha, which it leaves out. Coordinates are not checked against the size.
std::array<std::uint8_t, 3> Pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * image.channels];
  return {p[0], p[1], p[2]};
}

// The test framework builds a new fixture object for each test, so files put into dir_ by one test
// are not seen by another.
class Reduce : public ::testing::Test {
 protected:
  // The content follows the format argument alone and the name is not consulted, so a test can
  // store one format under the extension of another. Calling it again with the same name sets the
  // file back after a reduction has replaced it.
  std::u16string Put(const std::string& name, const Image& image, Format format) {
    std::string bytes;
    EXPECT_TRUE(image::EncodeImage(image, format, &bytes));
    testing::WriteFileBytes(dir_.path() / name, bytes);
    return dir_.U16(name);
  }
  // A failed load is recorded but does not stop the test, and the caller then gets an image
  // without the expected pixels. That is why the sizes are asserted before single pixels are read.
  Image Load(const std::string& name) {
    Image image;
    EXPECT_TRUE(image::LoadImageFile(dir_.U16(name), &image)) << name;
    return image;
  }
  // The format comes from the bytes, not the name, which is what shows a JPEG stored under a .png
  // name.
  Format Sniff(const std::string& name) {
    const std::string bytes = testing::ReadFileBytes(dir_.path() / name);
    return image::SniffFormat(bytes.data(), bytes.size());
  }
  std::string Bytes(const std::string& name) { return testing::ReadFileBytes(dir_.path() / name); }
  testing::TempDir dir_;
};

TEST(PlanPasses, SizesFollowTheTruncatedWidth) {
  struct Case {
    std::uint32_t w, h;
    double scale;
    int limit;
    // These are the passes that complete. When a later one fails, the sizes before it are still
    // listed.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    // Set when a side would reach zero before both sides are below the limit.
    bool failed;
  };
  // The new height comes from the truncated width, not from the scale: 1001x1000 at 0.5 gives
  // width 500 and height 1000 / 1001 * 500 = 499.5, cut to 499, where scaling it directly would
  // give 500. Passes go on until both sides are strictly below the limit, so 1023 needs none and
  // 1024 needs one. 5000x3 yields 2500x1, and the next height of 0.5 is cut to 0, which fails.
  const Case cases[] = {
      {4096, 2048, 0.5, 1024, {{2048, 1024}, {1024, 512}, {512, 256}}, false},
      {1023, 1023, 0.5, 1024, {}, false},
      {1024, 10, 0.5, 1024, {{512, 5}}, false},
      {1001, 1000, 0.5, 1000, {{500, 499}}, false},
      {5000, 3, 0.5, 1024, {{2500, 1}}, true},
      {3, 5000, 0.5, 1024, {{1, 1666}}, true},
      {3000, 2000, 0.5, 1024, {{1500, 1000}, {750, 500}}, false},
      {100, 100, 0.3, 10, {{30, 30}, {9, 9}}, false},
      {1, 1, 0.5, 1, {}, true},
  };
  for (const Case& c : cases) {
    bool failed = false;
    const auto passes = PlanPasses(c.w, c.h, Param(1, c.limit, c.scale), &failed);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const auto& p : passes) got.push_back({p.width, p.height});
    EXPECT_EQ(got, c.sizes) << c.w << "x" << c.h;
    EXPECT_EQ(failed, c.failed) << c.w << "x" << c.h;
  }
}

TEST_F(Reduce, PixelCopyTakesTheLastSourceOfEachDestination) {
  Put("a.png", Coordinates(4, 4), Format::kPng);
  // Columns 0 and 1 map to 0, columns 2 and 3 map to 1, and the later one wins. The corners of the
  // 2x2 result therefore hold source positions 1,1 and 3,3.
  ASSERT_TRUE(ReduceTexture(dir_.U16("a.png"), Param(1, 3)));
  Image out = Load("a.png");
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 2u);
  EXPECT_EQ(Pixel(out, 0, 0), (std::array<std::uint8_t, 3>{1, 1, 7}));
  EXPECT_EQ(Pixel(out, 1, 1), (std::array<std::uint8_t, 3>{3, 3, 7}));
  EXPECT_EQ(Sniff("a.png"), Format::kPng);

  // Column and row 4 map to 2 and are clamped onto 1.
  Put("b.bmp", Coordinates(5, 5), Format::kBmp);
  // A side equal to the limit is still reduced: 5 is not below 5, so one pass takes it to 2.
  ASSERT_TRUE(ReduceTexture(dir_.U16("b.bmp"), Param(1, 5)));
  out = Load("b.bmp");
  ASSERT_EQ(out.width, 2u);
  EXPECT_EQ(Pixel(out, 1, 1), (std::array<std::uint8_t, 3>{4, 4, 7}));
  EXPECT_EQ(Pixel(out, 0, 1), (std::array<std::uint8_t, 3>{1, 4, 7}));
  EXPECT_EQ(Sniff("b.bmp"), Format::kBmp);
}

// Mode 1 pass by pass, as written down: the reference for the one-step sampling.
Image PixelCopyPasses(Image image, const TexturePerfectParam& p) {
  // The loop has no branch for a side that reaches zero, where nw - 1 would wrap round. It may
  // only be used with sizes and settings whose passes all complete.
  while (!(image.width < static_cast<std::uint32_t>(p.MaxPiex) &&
           image.height < static_cast<std::uint32_t>(p.MaxPiex))) {
    const auto nw = static_cast<std::uint32_t>(std::trunc(p.Scale * image.width));
    // The ratio is worked out first and then multiplied by the new width. Another order of these
    // operations could round differently and move the truncated height by one.
    const auto nh = static_cast<std::uint32_t>(
        std::trunc((static_cast<double>(image.height) / image.width) * nw));
    Image next = MakeImage(nw, nh, [](auto, auto) { return std::array<std::uint8_t, 3>{}; });
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        // Both axes are mapped with Scale itself, although the height was derived from the aspect
        // ratio. For 97x61 at 0.5 the new size is 48x30, and row 60 maps to 30, one past the last
        // row. The clamps below bring such rows and columns back inside.
        auto dx = static_cast<std::uint32_t>(std::trunc(x * p.Scale));
        auto dy = static_cast<std::uint32_t>(std::trunc(y * p.Scale));
        dx = std::min(dx, nw - 1);
        dy = std::min(dy, nh - 1);
        const auto c = Pixel(image, x, y);
        // Sources are visited in rising order and overwrite each other, so the last one mapped to
        // a destination stays.
        std::copy(c.begin(), c.end(), &next.pixels[(std::size_t{dy} * nw + dx) * 3]);
      }
    }
    image = std::move(next);
  }
  return image;
}

TEST_F(Reduce, PixelCopyOverSeveralPassesMatchesPassByPass) {
  // The sizes and scales are chosen so that truncation bites in several passes: 97x61 goes through
  // 48x30, 24x15 and 12x7 to 6x3. A sampling that used only the first and last sizes could pick
  // other source pixels.
  const struct {
    std::uint32_t w, h;
    double scale;
    int limit;
  } cases[] = {{97, 61, 0.5, 10}, {250, 33, 0.7, 20}, {64, 200, 0.37, 9}, {81, 81, 0.9, 40}};
  for (const auto& c : cases) {
    const Image source = Noise(c.w, c.h);
    Put("n.png", source, Format::kPng);
    const TexturePerfectParam p = Param(1, c.limit, c.scale);
    ASSERT_TRUE(ReduceTexture(dir_.U16("n.png"), p));
    const Image expected = PixelCopyPasses(source, p);
    const Image got = Load("n.png");
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    // PNG stores the result without loss, so the pixels can be compared exactly.
    EXPECT_EQ(got.pixels, expected.pixels) << c.w << "x" << c.h;
  }
}

TEST_F(Reduce, PixelCopyFromJpegSkipsRowsWithoutChangingPixels) {
  // JPEG data under a PNG name: the rows the copy needs come from a decoder that skips the
  // others, the result is stored losslessly and must equal the copy of a full decode.
  std::string jpeg;
  // Neighbouring rows of noise differ, so a row taken from the wrong place does not go unnoticed.
  ASSERT_TRUE(image::EncodeImage(Noise(300, 203), Format::kJpeg, &jpeg));
  Image full;
  // JPEG encoding changes the noise, so the reference has to start from the decoded picture and
  // not from the one that was encoded.
  ASSERT_TRUE(image::DecodeImage(jpeg.data(), jpeg.size(), &full));
  // The three settings need three passes, one and two: 300 goes over 150 and 75 to 37, straight to
  // 90, and over 270 to 243. They skip many rows, some rows and few rows.
  for (const auto& p : {Param(1, 40, 0.5), Param(1, 150, 0.3), Param(1, 250, 0.9)}) {
    // The reduction leaves a PNG in this file, so the JPEG bytes have to be put back for each
    // setting.
    testing::WriteFileBytes(dir_.path() / "j.png", jpeg);
    ASSERT_TRUE(ReduceTexture(dir_.U16("j.png"), p));
    EXPECT_EQ(Sniff("j.png"), Format::kPng);
    const Image expected = PixelCopyPasses(full, p);
    const Image got = Load("j.png");
    ASSERT_EQ(got.width, expected.width);
    EXPECT_EQ(got.pixels, expected.pixels) << p.Scale;
  }
}

// The area average in doubles: each destination pixel over the source rectangle it covers.
Image AreaReference(const Image& s, std::uint32_t w, std::uint32_t h) {
  // These are source pixels per destination pixel, usually not whole. From 13 columns to 6 the
  // factor is about 2.167, so destination 0 covers columns 0 and 1 fully and about a sixth of
  // column 2.
  const double fx = static_cast<double>(s.width) / w, fy = static_cast<double>(s.height) / h;
  return MakeImage(w, h, [&](std::uint32_t dx, std::uint32_t dy) {
    double sum[3] = {0, 0, 0}, total = 0;
    for (std::uint32_t y = 0; y < s.height; ++y) {
      // The length of row y that lies inside the destination's range; zero or less means the two
      // do not touch.
      const double oy = std::min<double>(y + 1, (dy + 1) * fy) - std::max<double>(y, dy * fy);
      if (oy <= 0) continue;
      for (std::uint32_t x = 0; x < s.width; ++x) {
        const double ox = std::min<double>(x + 1, (dx + 1) * fx) - std::max<double>(x, dx * fx);
        if (ox <= 0) continue;
        const auto c = Pixel(s, x, y);
        for (int k = 0; k < 3; ++k) sum[k] += c[k] * ox * oy;
        total += ox * oy;
      }
    }
    std::array<std::uint8_t, 3> out;
    // Dividing by the summed weights, not by fx * fy, keeps the average right even when the
    // weights carry small rounding errors.
    for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(std::lround(sum[k] / total));
    return out;
  });
}

TEST_F(Reduce, HalftoneIsTheExactAreaAverage) {
  // The first two cases need one pass and the last two need two: 101x37 goes over 45x16 to 20x7,
  // and 60x90 goes over 18x27 to 5x7.
  const struct {
    std::uint32_t w, h;
    double scale;
    int limit;
  } cases[] = {{8, 4, 0.5, 5}, {13, 7, 0.5, 7}, {101, 37, 0.45, 30}, {60, 90, 0.3, 20}};
  for (const auto& c : cases) {
    const Image source = Noise(c.w, c.h);
    Put("n.tif", source, Format::kTiff);
    ASSERT_TRUE(ReduceTexture(dir_.U16("n.tif"), Param(2, c.limit, c.scale)));
    const Image got = Load("n.tif");
    EXPECT_EQ(Sniff("n.tif"), Format::kTiff);
    // The reference averages straight from the source to the final size. A result averaged again
    // in each pass would be weighted differently, so the two-pass cases tell the two methods
    // apart.
    const Image expected = AreaReference(source, got.width, got.height);
    bool failed = false;
    const auto passes = PlanPasses(c.w, c.h, Param(2, c.limit, c.scale), &failed);
    // The passes still decide the final size, even though the pixels are averaged in one step.
    ASSERT_EQ(got.width, passes.back().width);
    ASSERT_EQ(got.height, passes.back().height);
    int worst = 0;
    for (std::size_t i = 0; i < got.pixels.size(); ++i)
      worst = std::max(worst, std::abs(got.pixels[i] - expected.pixels[i]));
    EXPECT_LE(worst, 1) << c.w << "x" << c.h;  // only a rounding tie may differ
  }
}

TEST_F(Reduce, StrongReductionsAverageInsteadOfAliasing) {
  // One-pixel stripes: any filter that samples instead of averaging shows them.
  const Image stripes = MakeImage(1024, 1024, [](std::uint32_t x, std::uint32_t) {
    // The mean of 0 and 255 is 127.5, so an averaging filter stays near 128 while a sampled pixel
    // would come out near one of the extremes.
    const std::uint8_t v = x % 2 ? 255 : 0;
    return std::array<std::uint8_t, 3>{v, v, v};
  });
  // A JPEG source goes through the reduced-scale decoding of modes 3 and 4 as well.
  for (Format format : {Format::kPng, Format::kJpeg}) {
    // Mode 1 is left out because it copies single source pixels, which is the very effect this
    // test rules out.
    for (int mode : {2, 3, 4}) {
      Put("s.png", stripes, format);
      // With limit 200 the side goes 1024, 512, 256, 128.
      ASSERT_TRUE(ReduceTexture(dir_.U16("s.png"), Param(mode, 200)));
      const Image out = Load("s.png");
      ASSERT_EQ(out.width, 128u);
      for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        ASSERT_NEAR(out.pixels[i], 128, 6) << "mode " << mode << " at " << i;
      }
    }
  }
}

TEST_F(Reduce, ThumbnailAndBicubicWriteJpegUnderTheOldName) {
  // Smooth ramps survive JPEG coding and filtering with little change, so single pixels can be
  // checked against a value worked out by hand.
  const Image smooth = MakeImage(300, 200, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x * 255 / 299),
                                       static_cast<std::uint8_t>(y * 255 / 199), 90};
  });
  for (int mode : {3, 4}) {
    Put("t.png", smooth, Format::kPng);
    // 300x200 goes over 150x100 to 75x50.
    ASSERT_TRUE(ReduceTexture(dir_.U16("t.png"), Param(mode, 100)));
    EXPECT_EQ(Sniff("t.png"), Format::kJpeg);
    const Image out = Load("t.png");
    ASSERT_EQ(out.width, 75u);
    ASSERT_EQ(out.height, 50u);
    // One pixel here covers four source pixels each way, so the centre of 37,25 lies at source
    // position 149.5, 101.5. The ramps give about 127.5 and 130 there.
    const auto mid = Pixel(out, 37, 25);
    EXPECT_NEAR(mid[0], 128, 8) << mode;
    EXPECT_NEAR(mid[1], 130, 8) << mode;
  }
  // A large JPEG through the DCT-scaled decode.
  Put("big.jpg", Noise(3000, 2000), Format::kJpeg);
  for (int mode : {3, 4}) {
    ASSERT_TRUE(ReduceTexture(dir_.U16("big.jpg"), Param(mode, 1024)));
    image::ImageInfo info;
    ASSERT_TRUE(image::ReadImageFileInfo(dir_.U16("big.jpg"), &info));
    EXPECT_EQ(info.width, 750u);
    EXPECT_EQ(info.height, 500u);
  }
}

TEST_F(Reduce, FilesSmallEnoughOrNotAskedForAreNeverRewritten) {
  const std::u16string path = Put("small.png", Noise(50, 40), Format::kPng);
  struct stat before;
  // The inode is noted because a file replaced by an identical copy would have the same bytes but
  // another inode number.
  ASSERT_EQ(::stat((dir_.path() / "small.png").c_str(), &before), 0);
  const std::string bytes = Bytes("small.png");
  // Limit 51 is just above the longer side of 50, so both sides are already below it. A Mode
  // outside 1 to 4 counts as success without work, not as an error.
  const TexturePerfectParam untouched[] = {
      Param(1, 51), Param(2, 51), Param(3, 51),  Param(4, 51),  // both sides below
      Param(0, 10), Param(5, 10), Param(-1, 10),                // no reduction asked for
  };
  for (const auto& p : untouched) EXPECT_TRUE(ReduceTexture(path, p)) << p.Mode;
  // Nonsense parameters are refused before the file is even read.
  const TexturePerfectParam refused[] = {Param(1, 10, 1.0),  Param(2, 10, 0.0),
                                         Param(3, 10, -0.5), Param(4, 0),
                                         Param(4, -3),       Param(1, 10, std::nan(""))};
  for (const auto& p : refused) EXPECT_FALSE(ReduceTexture(path, p)) << p.Mode;
  struct stat after;
  ASSERT_EQ(::stat((dir_.path() / "small.png").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Bytes("small.png"), bytes);
}

TEST_F(Reduce, UnloadableFilesFailInEveryMode) {
  testing::WriteFileBytes(dir_.path() / "junk.png", "this is no image at all");
  for (int mode = 1; mode <= 4; ++mode) {
    EXPECT_FALSE(ReduceTexture(dir_.U16("junk.png"), Param(mode, 8))) << mode;
    EXPECT_FALSE(ReduceTexture(dir_.U16("missing.png"), Param(mode, 8))) << mode;
  }
  EXPECT_EQ(Bytes("junk.png"), "this is no image at all");
  // A failed reduction must not leave a new file behind under the missing name.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing.png"));
}

TEST_F(Reduce, FailingPassLeavesTheLastCompletePass) {
  for (int mode = 1; mode <= 4; ++mode) {
    // The file is written anew for each mode, because the mode before has already replaced it with
    // its own 2500x1 result.
    Put("thin.png", Noise(5000, 3), Format::kPng);
    // The first pass gives 2500x1, since 1.5 is cut to 1, and the second would give height 0. The
    // call returns false although the file has changed, so false does not mean that the file is as
    // it was.
    EXPECT_FALSE(ReduceTexture(dir_.U16("thin.png"), Param(mode, 1024))) << mode;
    const Image out = Load("thin.png");
    EXPECT_EQ(out.width, 2500u) << mode;
    EXPECT_EQ(out.height, 1u) << mode;
    EXPECT_EQ(Sniff("thin.png"), mode >= 3 ? Format::kJpeg : Format::kPng) << mode;
  }
  // The very first pass fails: nothing is written.
  Put("one.png", Noise(4, 1), Format::kPng);
  const std::string bytes = Bytes("one.png");
  // 4x1 would become 2x0 at once, so there is no complete pass to store.
  EXPECT_FALSE(ReduceTexture(dir_.U16("one.png"), Param(2, 1)));
  EXPECT_EQ(Bytes("one.png"), bytes);
}

TEST_F(Reduce, ExtensionWithoutEncoderFailsForModesOneAndTwoOnly) {
  for (int mode = 1; mode <= 4; ++mode) {
    Put("tex.dat", Noise(40, 40), Format::kPng);
    const std::string bytes = Bytes("tex.dat");
    const bool ok = ReduceTexture(dir_.U16("tex.dat"), Param(mode, 30));
    // Modes 1 and 2 choose the encoder by the extension, and .dat has none. Modes 3 and 4 write
    // JPEG whatever the name says.
    EXPECT_EQ(ok, mode >= 3) << mode;
    if (!ok) {
      EXPECT_EQ(Bytes("tex.dat"), bytes) << mode;
    }
  }
}

TEST_F(Reduce, RewriteKeepsPermissionsAndAlphaIsDropped) {
  Image rgba;
  rgba.width = rgba.height = 20;
  rgba.channels = 4;
  rgba.pixels.assign(20 * 20 * 4, 200);
  Put("a.png", rgba, Format::kPng);
  const auto file = dir_.path() / "a.png";
  // An uncommon mode, so that the permissions a new file gets by default are unlikely to match it
  // by chance.
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  ASSERT_TRUE(ReduceTexture(dir_.U16("a.png"), Param(1, 16)));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The reduction puts a new file in place of the old one, so the permissions stay only if they
  // are carried over.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  const Image out = Load("a.png");
  EXPECT_EQ(out.channels, 3u);
  EXPECT_EQ(out.width, 10u);
}

TEST_F(Reduce, ModesOneAndTwoWriteColourOnlyInTheFormatOfTheExtension) {
  // Even columns opaque, odd columns fully transparent with colours of their own: the
  // colour bytes count as they are, whatever the alpha (no compositing, no weighting).
  Image source;
  source.width = source.height = 8;
  source.channels = 4;
  for (std::uint32_t i = 0; i < 64; ++i) {
    // The index parity equals the column parity only because the width of 8 is even.
    const bool odd = i % 2 == 1;
    const std::uint8_t px[4] = {
        static_cast<std::uint8_t>(odd ? 20 : 200), static_cast<std::uint8_t>(odd ? 40 : 100),
        static_cast<std::uint8_t>(odd ? 60 : 50), static_cast<std::uint8_t>(odd ? 0 : 255)};
    source.pixels.insert(source.pixels.end(), px, px + 4);
  }
  std::string png;
  ASSERT_TRUE(image::EncodeImage(source, Format::kPng, &png));
  // Mode 1 keeps the last column of every pair, mode 2 averages the pair.
  const std::array<std::uint8_t, 3> expected[] = {{20, 40, 60}, {110, 70, 55}};
  // Mixed case in the names shows that the extension is matched without regard to case.
  const struct {
    const char* name;
    Format format;
    bool lossless;
  } files[] = {{"t.png", Format::kPng, true},   {"t.BMP", Format::kBmp, true},
               {"t.dib", Format::kBmp, true},   {"t.tif", Format::kTiff, true},
               {"t.Tiff", Format::kTiff, true}, {"t.gif", Format::kGif, true},
               {"t.jpg", Format::kJpeg, false}, {"t.JPEG", Format::kJpeg, false},
               {"t.jpe", Format::kJpeg, false}, {"t.jfif", Format::kJpeg, false}};
  for (int mode : {1, 2}) {
    for (const auto& f : files) {
      // The content is the same PNG under each name, so the format found afterwards can come only
      // from the extension.
      testing::WriteFileBytes(dir_.path() / f.name, png);
      ASSERT_TRUE(ReduceTexture(dir_.U16(f.name), Param(mode, 5))) << f.name;
      EXPECT_EQ(Sniff(f.name), f.format) << f.name;
      const Image out = Load(f.name);
      ASSERT_EQ(out.width, 4u) << f.name;
      ASSERT_EQ(out.height, 4u) << f.name;
      EXPECT_EQ(out.channels, 3u) << f.name;
      for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
          const auto got = Pixel(out, x, y);
          for (int k = 0; k < 3; ++k) {
            // Formats without loss must match exactly, while JPEG may be off by up to 12 per
            // channel.
            EXPECT_NEAR(got[k], expected[mode - 1][k], f.lossless ? 0 : 12)
                << f.name << " mode " << mode << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// The conversion reduces its images in memory and writes them itself: for every mode and
// every kind of image (reduced, small enough, failing on its first or a later pass, not an
// image, an extension without encoder, refused settings) the result and the bytes left are
// those of the reduction of a file holding the same bytes.
TEST_F(Reduce, InMemoryReductionLeavesWhatTheFileReductionLeaves) {
  std::string jpeg, png, thin, first_fails;
  ASSERT_TRUE(image::EncodeImage(Noise(300, 200), Format::kJpeg, &jpeg));
  ASSERT_TRUE(image::EncodeImage(Noise(90, 120), Format::kPng, &png));
  ASSERT_TRUE(image::EncodeImage(Noise(500, 3), Format::kPng, &thin));
  ASSERT_TRUE(image::EncodeImage(Noise(4, 1), Format::kPng, &first_fails));
  // In order: two passes, two passes, already small enough, a second pass that fails, a first pass
  // that fails, no encoder, PNG content under a JPEG name, and two refused settings.
  const struct {
    const char* name;
    const std::string* bytes;
    int max_piex;
    double scale;
  } cases[] = {
      {"a.jpg", &jpeg, 100, 0.5}, {"b.png", &png, 50, 0.5},        {"c.png", &png, 200, 0.5},
      {"d.png", &thin, 100, 0.5}, {"e.png", &first_fails, 1, 0.5}, {"f.dat", &png, 50, 0.5},
      {"g.jpg", &png, 40, 0.3},   {"h.png", &png, 50, 1.5},        {"i.png", &png, 0, 0.5},
  };
  const std::string junk = "this is no image at all";
  for (int mode = 0; mode <= 4; ++mode) {
    for (const auto& c : cases) {
      for (const std::string* bytes : {c.bytes, &junk}) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) +
                     (bytes == &junk ? " junk" : ""));
        // The reduction before may have replaced this file, so both ways have to start again from
        // the same bytes.
        testing::WriteFileBytes(dir_.path() / c.name, *bytes);
        const TexturePerfectParam param = Param(mode, c.max_piex, c.scale);
        const bool on_file = ReduceTexture(dir_.U16(c.name), param);
        // Old content must be cleared even when there is nothing to write; otherwise the
        // comparison below would take it for a result.
        std::string replaced = "stale";
        const bool in_memory = ReduceTextureBytes(*bytes, dir_.U16(c.name), param, &replaced);
        EXPECT_EQ(in_memory, on_file);
        // An empty result means that the original bytes stay, both for success without work and
        // for a failure before any complete pass.
        EXPECT_EQ(replaced.empty() ? *bytes : replaced, Bytes(c.name));
      }
    }
  }
}

// A user's own file is replaced, never rewritten in place: a reader that holds the old
// file (here a second link to it) keeps its old bytes.
TEST_F(Reduce, TheReducedFileReplacesTheOldOneWhole) {
  Put("big.png", Noise(60, 60), Format::kPng);
  const std::string old_bytes = Bytes("big.png");
  // Both names point to the same inode, so writing in place would change held.png too, while a
  // rename over big.png leaves it alone.
  std::filesystem::create_hard_link(dir_.path() / "big.png", dir_.path() / "held.png");
  ASSERT_TRUE(ReduceTexture(dir_.U16("big.png"), Param(2, 40)));
  EXPECT_EQ(Load("big.png").width, 30u);
  EXPECT_EQ(Bytes("held.png"), old_bytes);
  // Nothing but the two known names may remain, so a temporary file used on the way has to be gone
  // by now.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_TRUE(entry.path().filename() == "big.png" || entry.path().filename() == "held.png")
        << entry.path();
}

}  // namespace
}  // namespace tavrin::texture
