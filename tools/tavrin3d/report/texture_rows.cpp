// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/report/texture_rows.h"

#include "platform/text/escape.h"
#include "platform/text/utf.h"
#include "slapi/registry.h"

namespace tavrin::tool {
namespace {

// Joins what the image reader found with a byte count it is handed separately. The format is
// turned into text here, so an unrecognised one becomes an empty string, which the printers below
// test for.
ImageFigures Figures(const image::ImageInfo& info, std::int64_t bytes) {
  return {info.width, info.height, bytes, FormatName(info.format), info.has_alpha};
}

// Keeps what follows the last '/': for "out/a.png" rfind gives 3 and substr starts at 4, giving
// "a.png". With no '/' rfind returns npos, and npos + 1 wraps to 0, so the whole text is kept.
std::string FileName(const std::u16string& path) {
  const std::string text = platform::ToUtf8(path);
  return text.substr(text.rfind('/') + 1);
}

// A texture that was not written: its material, where it was to come from, and why not.
TextureRow NotWrittenRow(const skpimport::TextureNotWritten& n) {
  // `before` keeps its defaults (width 0, bytes -1) and `written` stays empty. The printers read
  // that as no image at either end: "-" in the text, null for both in the JSON.
  TextureRow row;
  row.material = platform::ToUtf8(n.material);
  row.source = n.source;
  row.notes.push_back(n.reason);
  return row;
}

}  // namespace

const char* FormatName(image::Format format) {
  switch (format) {
    case image::Format::kBmp:
      return "BMP";
    case image::Format::kJpeg:
      return "JPEG";
    case image::Format::kPng:
      return "PNG";
    case image::Format::kGif:
      return "GIF";
    case image::Format::kTiff:
      return "TIFF";
    default:
      return "";
  }
}

// A width of 0 and a negative byte count each mean unknown, and that half is left out. 640 by 480
// with 1536 bytes gives "640x480 1.5 KiB"; from 1048576 bytes on the unit is MiB; with neither
// half known the result is "?".
std::string DescribeImage(const ImageFigures& image) {
  std::string text;
  if (image.width) text = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (image.bytes >= 0) {
    char size[32];
    if (image.bytes >= (1 << 20))
      std::snprintf(size, sizeof size, "%.1f MiB", static_cast<double>(image.bytes) / 1048576.0);
    else
      std::snprintf(size, sizeof size, "%.1f KiB", static_cast<double>(image.bytes) / 1024.0);
    if (!text.empty()) text += ' ';
    text += size;
  }
  return text.empty() ? "?" : text;
}

std::vector<TextureRow> ConversionTextureRows(const skpimport::ConversionStatistics& statistics) {
  std::vector<TextureRow> rows;
  for (const skpimport::TextureExport& e : statistics.texture_exports) {
    TextureRow row;
    row.material = platform::ToUtf8(e.material);
    row.source = platform::ToUtf8(e.source);
    row.before = Figures(e.before, e.bytes_before);
    row.written = FileName(e.path);
    row.after = Figures(e.after, e.bytes_after);
    // Judged by the sizes, not by the mode: an export whose width and height did not change gets
    // no "reduced" note, whatever its mode. A failed reduction is noted separately below.
    const bool resized = e.before.width != e.after.width || e.before.height != e.after.height;
    if (resized) row.notes.push_back("reduced by mode " + std::to_string(e.mode));
    if (!e.reduced_ok)
      row.notes.push_back("reduction by mode " + std::to_string(e.mode) + " failed: " +
                          (e.reduce_error.empty() ? "no reason given" : e.reduce_error));
    // Noted only when the written file's extension disagrees with its data, as when "wall.png"
    // holds JPEG. A file already named as JPEG gets no such note, even if its source was in
    // another format.
    if (e.after.format == image::Format::kJpeg &&
        image::FormatFromExtension(e.path) != image::Format::kJpeg)
      row.notes.push_back("now JPEG data");
    if (e.before.has_alpha && !e.after.has_alpha) row.notes.push_back("alpha dropped");
    if (e.outside_model_folder) row.notes.push_back("taken from outside the model's folder");
    // Looked up by the material name as exported, not by the UTF-8 copy in the row.
    if (statistics.notes.back_only_materials.count(e.material))
      row.notes.push_back(skpimport::kBackOnlyNote);
    if (e.before.format == image::Format::kUnknown) row.notes.push_back("not decodable");
    rows.push_back(std::move(row));
  }
  for (const skpimport::TextureNotWritten& n : statistics.notes.textures_not_written)
    rows.push_back(NotWrittenRow(n));
  return rows;
}

// Goes by material, not by texture: two materials that share one texture get a row each, and a
// texture that no material uses gets none. `written` and `after` stay unset, since nothing is
// converted here. A ref with no model behind it gives an empty table.
std::vector<TextureRow> ModelTextureRows(SUModelRef ref) {
  std::vector<TextureRow> rows;
  const model::Model* model = slapi::FindModel(ref);
  if (!model) return rows;
  for (const model::Material& m : model->materials) {
    if (!m.texture) continue;
    const model::Texture& t = model->textures[m.texture->value];
    TextureRow row;
    row.material = platform::ToUtf8(m.name);
    row.source = platform::ToUtf8(t.file_name);
    image::ImageInfo info;
    image::ReadImageInfo(t.image_bytes.data(), t.image_bytes.size(), &info);
    // The byte count comes from the stored data, so it is known even when the format is not
    // recognised.
    row.before = Figures(info, static_cast<std::int64_t>(t.image_bytes.size()));
    if (info.has_alpha) row.notes.push_back("has alpha (a conversion drops it)");
    if (t.outside_model_folder) row.notes.push_back("taken from outside the model's folder");
    rows.push_back(std::move(row));
  }
  for (const skpimport::TextureNotWritten& n :
       skpimport::CollectModelNotes(ref).textures_not_written) {
    // This cause adds its reason to the rows the loop above already made for the material, so the
    // texture is not listed twice. Names are compared as UTF-8 because that is what the rows hold;
    // if none matches, nothing is added.
    if (n.cause == skpimport::TextureNotWritten::Cause::kBackFacesOnly) {
      for (TextureRow& row : rows)
        if (row.material == platform::ToUtf8(n.material)) row.notes.push_back(n.reason);
      continue;
    }
    rows.push_back(NotWrittenRow(n));
  }
  return rows;
}

void PrintTextureRows(std::FILE* out, const std::vector<TextureRow>& rows, int indent) {
  for (const TextureRow& row : rows) {
    // Names come from the model: control characters are escaped for the terminal.
    std::fprintf(
        out, "%*s'%s' (material '%s'): %s", indent, "",
        platform::EscapeControls(row.source).c_str(),
        platform::EscapeControls(row.material).c_str(),
        row.before.bytes >= 0 || row.before.width ? DescribeImage(row.before).c_str() : "-");
    if (!row.before.format.empty()) std::fprintf(out, " %s", row.before.format.c_str());
    if (!row.written.empty()) {
      std::fprintf(out, " -> '%s' %s", platform::EscapeControls(row.written).c_str(),
                   DescribeImage(row.after).c_str());
      if (!row.after.format.empty()) std::fprintf(out, " %s", row.after.format.c_str());
    }
    // The first note follows "; " and later ones ", ", so a row without notes ends right after its
    // figures.
    for (std::size_t i = 0; i < row.notes.size(); ++i)
      std::fprintf(out, "%s%s", i ? ", " : "; ", platform::EscapeControls(row.notes[i]).c_str());
    std::fputc('\n', out);
  }
}

namespace {

// Unknown bytes and format become null, but an unknown width or height is written as 0.
void WriteFigures(JsonWriter& json, const ImageFigures& image) {
  json.BeginObject();
  json.Key("width");
  json.Integer(image.width);
  json.Key("height");
  json.Integer(image.height);
  json.Key("bytes");
  if (image.bytes >= 0)
    json.Integer(image.bytes);
  else
    json.Null();
  json.Key("format");
  if (image.format.empty())
    json.Null();
  else
    json.String(image.format);
  json.EndObject();
}

}  // namespace

// Writes one array value, so inside an object the caller must have written its key first. Each row
// carries the same keys, with null where there is nothing to tell, and no rows give []. Strings go
// in unescaped because JsonWriter escapes them.
void WriteTextureRowsJson(JsonWriter& json, const std::vector<TextureRow>& rows) {
  json.BeginArray();
  for (const TextureRow& row : rows) {
    json.BeginObject();
    json.Key("material");
    json.String(row.material);
    json.Key("source");
    json.String(row.source);
    json.Key("source_image");
    // The same test as in PrintTextureRows: either a byte count or a width is enough to count as
    // an image.
    if (row.before.bytes >= 0 || row.before.width)
      WriteFigures(json, row.before);
    else
      json.Null();
    json.Key("written");
    if (row.written.empty()) {
      json.Null();
    } else {
      json.BeginObject();
      json.Key("file");
      json.String(row.written);
      json.Key("image");
      WriteFigures(json, row.after);
      json.EndObject();
    }
    json.Key("notes");
    json.BeginArray();
    for (const auto& note : row.notes) json.String(note);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace tavrin::tool
