// SPDX-License-Identifier: MIT
// Every string the loader recognises because an exporter writes it, in one table: the
// names of the materials an exporter makes up for faces without one, the authoring tools
// whose files need older rules, the node names of the old mesh layout and the marker of a
// binary model. Matching one of them changes how a file is read, so they live together.
#pragma once

#include <string_view>

namespace tavrin::collada::exporter {

// Materials written for a face side that has none in the model: the front (also in a
// variant for faces drawn without back-face culling) and the back.
inline constexpr std::string_view kFrontColor = "FrontColor";
inline constexpr std::string_view kFrontColorNoCulling = "FrontColorNoCulling";
inline constexpr std::string_view kBackColor = "BackColor";

// Authoring tools whose files write transparency inverted: the first always, the second
// below kOldRulesBelowVersion (a version missing after its name counts as old).
inline constexpr std::string_view kAlwaysOldTool = "Google 3D Warehouse";
inline constexpr std::string_view kVersionedOldTool = "Google SketchUp";
inline constexpr int kOldRulesBelowVersion = 8;

// Old files put each geometry in a child node named "mesh" followed by digits.
inline constexpr std::string_view kOldMeshNodePrefix = "mesh";

// A binary model starts with a UTF-16 byte-order mark and holds this text in UTF-16.
inline constexpr std::u16string_view kBinaryModelMarker = u"SketchUp Model";

// A made-up material of either side (such a side has no material of its own).
bool IsPlaceholderMaterial(std::string_view name);
// The made-up back material: a primitive bound to it holds back copies.
inline bool IsPlaceholderBack(std::string_view name) { return name == kBackColor; }
// Whether a file of this authoring tool follows the old rules.
bool IsOldExporter(std::string_view authoring_tool);
// Whether a node name is one of the old layout's mesh nodes.
bool IsOldMeshName(std::string_view name);

}  // namespace tavrin::collada::exporter
