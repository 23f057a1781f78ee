// SPDX-License-Identifier: MIT
#include "collada/collada_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string>

#include "collada/document.h"
#include "collada/scene.h"

namespace tavrin::collada {

namespace {

// Elements, text and character references only: no DOCTYPE, hence no entity of any kind
// is expanded and nothing outside the buffer is read.
constexpr unsigned kParseOptions = pugi::parse_minimal | pugi::parse_escapes | pugi::parse_cdata;

LoadResult XmlError(const pugi::xml_parse_result& parsed) {
  return {LoadStatus::kParseError, std::string("XML error: ") + parsed.description() + " at byte " +
                                       std::to_string(parsed.offset)};
}

}  // namespace

LoadResult FirstXmlError(std::string_view head) {
  // Bytes that may be UTF-16 or UTF-32 are left to the whole parse.
  if (head.size() < 4 || head.substr(0, 4).find('\0') != std::string_view::npos) return {};
  // Cut before the last '<': outside comments, CDATA and instructions it starts markup, so a
  // sound document cut there reads as complete up to its last byte, and the parse of the cut
  // fails only there (at the last byte). An error before that is in the whole document too,
  // at the same byte: the parse goes forward and looks only a few bytes ahead.
  const std::size_t cut = head.rfind('<');
  if (cut == std::string_view::npos || cut < 2) return {};
  std::string text(head.substr(0, cut));
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_buffer_inplace(text.data(), cut, kParseOptions);
  if (parsed || parsed.status == pugi::status_out_of_memory ||
      parsed.status == pugi::status_internal_error ||
      static_cast<std::size_t>(parsed.offset) + 1 >= cut)
    return {};
  return XmlError(parsed);
}

LoadResult ReadCollada(char* text, std::size_t size, ImageSource* images, unsigned threads,
                       model::Model* model, platform::Cancellation cancel) {
  pugi::xml_document xml;
  const pugi::xml_parse_result parsed = xml.load_buffer_inplace(text, size, kParseOptions);
  if (!parsed) return XmlError(parsed);
  const pugi::xml_node collada = xml.child("COLLADA");
  if (!collada) return {LoadStatus::kParseError, "the document has no <COLLADA> element"};
  Document doc(model, images, threads, cancel);
  // The image files start arriving while the document is mapped.
  if (images) images->Prefetch(NamedImageFiles(collada), threads);
  doc.IndexIds(collada);
  doc.SetWorkBudget(std::uint64_t{4} * size + 4096);
  // Faces are at most the triangles; a triangle takes at least six bytes of text, which
  // bounds what a lying count can reserve.
  model->faces.reserve(std::min<std::uint64_t>(doc.declared_triangles(), size / 6));
  model->source.format = "collada";
  if (!MapDocument(&doc, collada)) return doc.error();
  doc.AverageTextureColors();
  model->source.file_triangles = doc.file_triangles;
  model->source.back_copy_triangles = doc.back_copy_triangles;
  model->source.duplicate_triangles = doc.duplicate_triangles;
  return {};
}

}  // namespace tavrin::collada
