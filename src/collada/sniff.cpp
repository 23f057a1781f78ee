// SPDX-License-Identifier: MIT
#include "collada/sniff.h"

#include <string>

#include "collada/exporter_names.h"

namespace tavrin::collada {
namespace {

// Finding the binary model's marker text (little-endian UTF-16) near the start is enough
// to refuse the file.
bool LooksLikeBinarySkp(std::string_view bytes) {
  std::string text;
  for (char16_t c : exporter::kBinaryModelMarker) {
    text.push_back(static_cast<char>(c));
    text.push_back('\0');
  }
  const std::string_view head = bytes.substr(0, 64);
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
         static_cast<unsigned char>(head[1]) == 0xFE && head.find(text) != std::string_view::npos;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

ContentKind SniffContent(std::string_view bytes) {
  if (LooksLikeBinarySkp(bytes)) return ContentKind::kBinarySkp;
  if (StartsWith(bytes, "PK\x03\x04") || StartsWith(bytes, std::string_view("PK\x05\x06", 4)))
    return ContentKind::kArchive;
  std::string_view text = bytes;
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '<') return ContentKind::kUnknown;
  // The root element follows the declaration, comments and a doctype.
  const std::string_view head = text.substr(first, 1 << 16);
  const auto root = head.find("<COLLADA");
  if (root != std::string_view::npos) return ContentKind::kCollada;
  return ContentKind::kUnknown;
}

}  // namespace tavrin::collada
