// SPDX-License-Identifier: MIT
// What `tavrin3d dump` found in a file: the structure without the geometry, and where
// parsing stopped. Filled from the library's readers by dump_scene.cpp and dump_index.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/read_failure.h"

namespace tavrin::tool {

using Matrix16 = std::array<double, 16>;  // row by row

using DumpError = fileio::ReadFailure;

// "byte 120, node name: cut": where the damage is, for the error line and the JSON error.
inline std::string DamageText(const DumpError& error) {
  return "byte " + std::to_string(error.offset) + ", " + error.field + ": " + error.reason;
}

// --- scene file (.mod) ---

struct SceneEntry;

struct SceneNode {
  std::string name;
  bool complete = false;  // every block was read
  std::int32_t face_count = 0;
  std::uint64_t faces_read = 0, vertices = 0, triangles = 0;
  // Material names per side with their number of faces, in order of first appearance.
  std::vector<std::pair<std::string, std::uint64_t>> front, back;
  std::int32_t group_count = 0, instance_count = 0;
  std::vector<SceneEntry> entries;  // groups, then instances
  // The nodes below that were only counted (a node on the last level printed keeps no
  // entries).
  std::uint64_t nodes_not_kept = 0;
};

struct SceneEntry {
  bool group = false;  // otherwise an instance
  bool skipped = false;
  std::optional<Matrix16> transform;
  std::vector<SceneNode> node;  // none (skipped) or one
};

struct SceneDump {
  std::uint64_t size = 0;
  std::optional<std::uint32_t> version, stamp, node_count;
  std::optional<std::array<double, 3>> base_point;
  std::optional<std::string> model_name;
  std::optional<Matrix16> root_transform;
  std::vector<SceneNode> top;  // none or one
  std::optional<DumpError> error;
};

// --- index file (.pre) ---

struct IndexProperty {
  std::string id, name, type_name;
  std::uint32_t type_code = 0;
  std::vector<std::uint64_t> value_sizes;
  std::optional<Matrix16> transform;  // a Transform16 property's matrix
  std::vector<IndexProperty> children;
};

struct IndexNode {
  std::string name;
  bool is_container = false;
  std::array<std::uint8_t, 4> attributes{};
  std::uint64_t raw_records = 0;
  std::uint64_t meshes = 0, vertex_blocks = 0, vertices = 0, triangle_blocks = 0, triangles = 0;
  std::optional<IndexProperty> property;
  std::vector<IndexNode> children;
  std::uint64_t nodes_not_kept = 0;  // as SceneNode's
};

struct IndexDump {
  std::uint64_t size = 0;
  std::optional<std::uint32_t> stamp, version;
  std::vector<IndexNode> root;  // none or one
  std::optional<DumpError> error;
};

enum class FileKind { kScene, kIndex, kUnknown };

// Looks at the first bytes only.
FileKind DetectFileKind(const std::u16string& path);
// Parse as far as the bytes allow; `error` says where and why they stopped. Nodes more than
// `levels` below the top (the root of an index file) are only counted, so that what is
// kept grows with what is printed, not with the file; -1 keeps every node.
SceneDump ParseSceneFile(const std::u16string& path, int levels = -1);
IndexDump ParseIndexFile(const std::u16string& path, int levels = -1);

}  // namespace tavrin::tool

namespace tavrin::tool {

// Prints nodes down to `levels` below the top (the top node is level 0); -1 prints all.
void SetDumpDepth(int levels);
void PrintScene(const SceneDump& dump, const std::string& path, std::FILE* out);
void PrintSceneJson(const SceneDump& dump, const std::string& path, std::FILE* out);
void PrintIndex(const IndexDump& dump, const std::string& path, std::FILE* out);
void PrintIndexJson(const IndexDump& dump, const std::string& path, std::FILE* out);

}  // namespace tavrin::tool
