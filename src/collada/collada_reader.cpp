// SPDX-License-Identifier: MIT
#include "collada/collada_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string>

#include "collada/document.h"
#include "collada/scene.h"

namespace tavrin::collada {

LoadResult ReadCollada(char* text, std::size_t size, ImageSource* images, unsigned threads,
                       model::Model* model, platform::Cancellation cancel) {
  pugi::xml_document xml;
  // Elements, text and character references only: no DOCTYPE, hence no entity of any kind
  // is expanded and nothing outside the buffer is read.
  const unsigned options = pugi::parse_minimal | pugi::parse_escapes | pugi::parse_cdata;
  const pugi::xml_parse_result parsed = xml.load_buffer_inplace(text, size, options);
  if (!parsed)
    return {LoadStatus::kParseError, std::string("XML error: ") + parsed.description() +
                                         " at byte " + std::to_string(parsed.offset)};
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
