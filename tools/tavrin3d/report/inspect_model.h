// SPDX-License-Identifier: MIT
// Figures of a loaded model for `tavrin3d inspect`: counts over the model as placed (every
// instance expanded), instance counts per definition and the model box in inches.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/model.h"

namespace tavrin::tool {

struct PlacedCounts {
  std::uint64_t faces = 0, triangles = 0, groups = 0, instances = 0;
};

struct ModelFigures {
  PlacedCounts placed;
  std::vector<PlacedCounts> per_entities;       // one collection placed once
  std::vector<std::uint64_t> instance_records;  // per definition: instances naming it
  std::vector<std::uint64_t> placed_instances;  // per definition: with every parent expanded
  std::vector<bool> material_used;              // by a placed face
  std::uint64_t definitions_used = 0;           // with at least one placed instance
  std::uint64_t materials_used = 0, textures_used = 0;
  bool has_box = false;
  bool box_exact = true;  // false when the model was too large to place vertex by vertex
  std::array<double, 3> box_min{}, box_max{};
};

ModelFigures ComputeFigures(const model::Model& model);

}  // namespace tavrin::tool
