// SPDX-License-Identifier: MIT
// The per-texture table of convert and inspect: what each image was, what was written, and
// why it differs (reduced, now JPEG data, alpha dropped, not written and why).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "skpimport/converter.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {

struct ImageFigures {
  std::uint32_t width = 0, height = 0;
  std::int64_t bytes = -1;  // -1: unknown
  std::string format;       // "PNG", "JPEG", ...; empty: not readable
  bool has_alpha = false;
};

struct TextureRow {
  std::string material;
  std::string source;   // the image as the model names it
  ImageFigures before;  // as exported, before reduction
  std::string written;  // the file written; empty when none was
  ImageFigures after;
  std::vector<std::string> notes;
};

// The table of a conversion: images written, then textures that were not.
std::vector<TextureRow> ConversionTextureRows(const skpimport::ConversionStatistics& statistics);
// The table of a model as loaded (inspect): every texture, then those the loader dropped.
std::vector<TextureRow> ModelTextureRows(SUModelRef model);

// One line per row, each after `indent` spaces.
void PrintTextureRows(std::FILE* out, const std::vector<TextureRow>& rows, int indent);
void WriteTextureRowsJson(JsonWriter& json, const std::vector<TextureRow>& rows);

// "W×H, N KiB" (what is known of it).
std::string DescribeImage(const ImageFigures& image);
const char* FormatName(image::Format format);

}  // namespace tavrin::tool
