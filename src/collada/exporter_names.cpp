// SPDX-License-Identifier: MIT
#include "collada/exporter_names.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace tavrin::collada::exporter {

// Recognises strings that exporters write: made-up material names match whole, tool names match by
// their beginning and then by major version, and mesh node names by prefix and digits.
bool IsPlaceholderMaterial(std::string_view name) {
  return name == kFrontColor || name == kFrontColorNoCulling || name == kBackColor;
}

bool IsOldExporter(std::string_view tool) {
  if (tool.substr(0, kAlwaysOldTool.size()) == kAlwaysOldTool) return true;
  if (tool.substr(0, kVersionedOldTool.size()) != kVersionedOldTool) return false;
  tool.remove_prefix(kVersionedOldTool.size());
  while (!tool.empty() && (tool[0] == ' ' || std::isalpha(static_cast<unsigned char>(tool[0]))))
    tool.remove_prefix(1);  // an edition word such as " Pro "
  if (tool.empty() || !std::isdigit(static_cast<unsigned char>(tool[0]))) return true;
  // atoi stops at the first non-digit, so "Google SketchUp 7.1" gives 7 and is old, while "Google
  // SketchUp Pro 8.0" gives 8 and is not.
  return std::atoi(std::string(tool).c_str()) < kOldRulesBelowVersion;
}

bool IsOldMeshName(std::string_view name) {
  const std::size_t prefix = kOldMeshNodePrefix.size();
  if (name.size() <= prefix || name.substr(0, prefix) != kOldMeshNodePrefix) return false;
  for (char c : name.substr(prefix))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace tavrin::collada::exporter
