// SPDX-License-Identifier: MIT
// PNG files built by hand (rows of known pixels, each filtered by the type the case gives,
// deflated by zlib) decode to those pixels, by whichever path takes them; damaged ones
// fail, and tRNS still adds alpha, as libpng has them. A palette image's pixels are its
// palette's colours.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace tavrin::image {
namespace {

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& body, bool bad_crc = false) {
  const std::string data = type + body;
  auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  return Be32(static_cast<std::uint32_t>(body.size())) + data + Be32(bad_crc ? ~crc : crc);
}

int Predict(int filter, int a, int b, int c) {
  switch (filter) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) / 2;
    case 4: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
    }
    default:
      return 0;
  }
}

struct Hand {
  std::uint32_t width = 7, height = 10, channels = 3;  // 1: palette indices
  std::uint32_t palette_entries = 0;                   // with channels 1; 0: no PLTE
  int filter_override = -1;        // one row's filter byte set to this (an invalid one)
  unsigned idat_parts = 1;         // the data split over this many chunks
  bool trns = false;               // transparency for pixel (0, 0)'s colour
  bool bad_ancillary_crc = false;  // a text chunk before the data with a wrong CRC
  bool bad_idat_crc = false;
  bool cut = false;  // the file ends inside the data
};

std::vector<std::uint8_t> Pixels(const Hand& h) {
  std::vector<std::uint8_t> p(std::size_t{h.width} * h.height * h.channels);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37 + i / 5 + 1);
  return p;
}

// Palette colour k: (k, 255 - k, 3k mod 256).
std::string PaletteBody(std::uint32_t entries) {
  std::string body;
  for (std::uint32_t k = 0; k < entries; ++k)
    body += {static_cast<char>(k), static_cast<char>(255 - k), static_cast<char>(k * 3)};
  return body;
}

// What the image shows: the pixels, or for palette indices their colours.
std::vector<std::uint8_t> Shown(const Hand& h) {
  const std::vector<std::uint8_t> px = Pixels(h);
  if (h.channels != 1) return px;
  const std::string palette = PaletteBody(256);
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t k : px) rgb.insert(rgb.end(), &palette[k * 3u], &palette[k * 3u] + 3);
  return rgb;
}

// Row y filtered by type y % 5, so that every type follows every other.
std::string Filtered(const Hand& h, const std::vector<std::uint8_t>& px) {
  const std::size_t stride = std::size_t{h.width} * h.channels, bpp = h.channels;
  std::string out;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    const int f = static_cast<int>(y % 5);
    out.push_back(static_cast<char>(y == 3 && h.filter_override >= 0 ? h.filter_override : f));
    for (std::size_t i = 0; i < stride; ++i) {
      const auto at = [&](std::uint32_t row, std::size_t col) -> int {
        return col < stride ? px[row * stride + col] : 0;
      };
      const int a = i >= bpp ? at(y, i - bpp) : 0, b = y > 0 ? at(y - 1, i) : 0;
      const int c = y > 0 && i >= bpp ? at(y - 1, i - bpp) : 0;
      out.push_back(static_cast<char>(at(y, i) - Predict(f, a, b, c)));
    }
  }
  return out;
}

std::string HandPng(const Hand& h) {
  const std::string raw = Filtered(h, Pixels(h));
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                      reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6),
            Z_OK);
  z.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  const char colour_type = h.channels == 4 ? '\6' : h.channels == 1 ? '\3' : '\2';
  png += Chunk("IHDR",
               Be32(h.width) + Be32(h.height) + std::string{8, colour_type} + std::string(3, '\0'));
  if (h.palette_entries > 0) png += Chunk("PLTE", PaletteBody(h.palette_entries));
  if (h.bad_ancillary_crc) png += Chunk("tEXt", std::string("Comment\0hand", 12), true);
  if (h.trns) {
    const std::vector<std::uint8_t> px = Pixels(h);
    std::string colour;
    for (int c = 0; c < 3; ++c) colour += std::string{'\0', static_cast<char>(px[c])};
    png += Chunk("tRNS", colour);
  }
  const std::size_t part = (z.size() + h.idat_parts - 1) / h.idat_parts;
  for (std::size_t at = 0; at < z.size(); at += part)
    png += Chunk("IDAT", z.substr(at, part), h.bad_idat_crc);
  png += Chunk("IEND", "");
  if (h.cut) png.resize(png.size() / 2);
  return png;
}

struct WholeCase {
  const char* name;
  Hand hand;
  bool decodes;
};
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class HandPngs : public ::testing::TestWithParam<WholeCase> {};

TEST_P(HandPngs, DecodeToTheirPixelsOrFail) {
  const WholeCase& c = GetParam();
  const std::string png = HandPng(c.hand);
  Image image;
  ASSERT_EQ(DecodeImage(png.data(), png.size(), &image), c.decodes);
  if (!c.decodes) return;
  EXPECT_EQ(image.width, c.hand.width);
  EXPECT_EQ(image.height, c.hand.height);
  ASSERT_EQ(image.channels, c.hand.channels == 1 ? 3u : c.hand.channels);
  EXPECT_TRUE(image.pixels == Shown(c.hand));
}

Hand Rgba() {
  Hand h;
  h.channels = 4;
  return h;
}
Hand Palette(std::uint32_t entries) {
  Hand h;
  h.channels = 1;
  h.palette_entries = entries;
  return h;
}
Hand With(Hand h, void (*change)(Hand*)) {
  change(&h);
  return h;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HandPngs,
    ::testing::Values(
        WholeCase{"Rgb", Hand{}, true}, WholeCase{"Rgba", Rgba(), true},
        WholeCase{"Wide", With(Hand{}, [](Hand* h) { h->width = 301; }), true},
        WholeCase{"DataInThreeChunks", With(Rgba(), [](Hand* h) { h->idat_parts = 3; }), true},
        // libpng drops an ancillary chunk whose CRC is wrong and goes on.
        WholeCase{"BadTextCrc", With(Hand{}, [](Hand* h) { h->bad_ancillary_crc = true; }), true},
        WholeCase{"BadDataCrc", With(Hand{}, [](Hand* h) { h->bad_idat_crc = true; }), false},
        WholeCase{"FilterFive", With(Hand{}, [](Hand* h) { h->filter_override = 5; }), false},
        WholeCase{"Cut", With(Hand{}, [](Hand* h) { h->cut = true; }), false},
        WholeCase{"Palette", Palette(256), true},
        WholeCase{"PaletteWideInThreeChunks",
                  With(Palette(256),
                       [](Hand* h) {
                         h->width = 301;
                         h->idat_parts = 3;
                       }),
                  true},
        WholeCase{"PaletteBadDataCrc", With(Palette(256), [](Hand* h) { h->bad_idat_crc = true; }),
                  false},
        // libpng refuses the data of a palette image without its palette.
        WholeCase{"PaletteMissing", Palette(0), false}),
    [](const ::testing::TestParamInfo<WholeCase>& p) { return std::string(p.param.name); });

TEST(HandPng, TransparencyOfOneColourBecomesAlpha) {
  Hand h;
  h.trns = true;
  const std::string png = HandPng(h);
  Image image;
  ASSERT_TRUE(DecodeImage(png.data(), png.size(), &image));
  ASSERT_EQ(image.channels, 4u);
  const std::vector<std::uint8_t> px = Pixels(h);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(image.pixels[c], px[c]);
  EXPECT_EQ(image.pixels[3], 0);  // pixel (0, 0) has the transparent colour
  EXPECT_EQ(image.pixels[7], 255);
}

TEST(HandPng, DroppedAlphaLeavesTheColours) {
  const Hand h = Rgba();
  const std::string png = HandPng(h);
  class Rows final : public RowSink {
   public:
    bool Begin(std::uint32_t, std::uint32_t, std::uint32_t c) override {
      channels = c;
      return true;
    }
    bool Row(const std::uint8_t* p) override {
      pixels.insert(pixels.end(), p, p + 7 * channels);
      return true;
    }
    std::uint32_t channels = 0;
    std::vector<std::uint8_t> pixels;
  } rows;
  DecodeOptions options;
  options.drop_alpha = true;
  ASSERT_TRUE(DecodeRows(png.data(), png.size(), options, &rows));
  ASSERT_EQ(rows.channels, 3u);
  std::vector<std::uint8_t> want;
  const std::vector<std::uint8_t> px = Pixels(h);
  for (std::size_t i = 0; i < px.size(); i += 4) want.insert(want.end(), &px[i], &px[i] + 3);
  EXPECT_TRUE(rows.pixels == want);
}

}  // namespace
}  // namespace tavrin::image
