// SPDX-License-Identifier: MIT
// A scene file described as plain values and written in one call with the record writers.
// For tests, fuzz seeds, the bundled sample and the tool; the conversion writes
// record by record instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fileio/scene_records.h"

namespace tavrin::testkit {

struct DraftFace {
  std::optional<CMaterialRecord> front;  // empty: the side has no material
  std::optional<CMaterialRecord> back;
  std::vector<fileio::VertexRecord> vertices;
  std::vector<fileio::TriangleRecord> triangles;
};

struct DraftGroup;
struct DraftInstance;

struct DraftNode {
  std::u16string name;
  std::vector<DraftFace> faces;
  std::vector<DraftGroup> groups;
  std::vector<DraftInstance> instances;
};

struct DraftGroup {
  platform::Matrix3d transform;
  DraftNode node;
};

struct DraftInstance {
  bool skipped = false;
  bool has_transform = true;
  platform::Matrix3d transform;
  DraftNode node;
};

struct DraftScene {
  std::uint32_t version = fileio::kFormatVersion;
  std::uint32_t stamp = fileio::kFormatStamp;
  double base_point[3] = {0, 0, 0};
  std::uint32_t node_count = 1;
  std::u16string model_name = u"CustomModel";
  platform::Matrix3d root_transform;
  DraftNode top;
};

bool WriteDraftNode(fileio::CDataFile& file, const DraftNode& node);
// Header and top NODE record into an open file.
bool WriteDraftScene(fileio::CDataFile& file, const DraftScene& scene);
// Creates or truncates `path` and writes the whole file.
bool WriteDraftSceneFile(const std::u16string& path, const DraftScene& scene);

// A face with `vertex_count` vertices on a fan of vertex_count - 2 triangles.
DraftFace MakeDraftFace(std::uint32_t vertex_count, const std::u16string* front_material,
                        const std::u16string* back_material);

}  // namespace tavrin::testkit
