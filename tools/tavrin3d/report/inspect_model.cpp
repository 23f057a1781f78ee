// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/report/inspect_model.h"

#include <algorithm>
#include <limits>

#include "platform/thread/parallel.h"

namespace tavrin::tool {
namespace {

using model::Model;
using model::Transform;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Vertices placed one by one for the exact box; beyond, boxes of boxes are used.
constexpr std::uint64_t kExactBoxBudget = 50'000'000;
constexpr int kMaxDepth = 256;

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t Mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > kMax / a ? kMax : a * b;
}

model::Transform Compose(const model::Transform& a,
                         const model::Transform& b) {  // column order, a * b
  model::Transform out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = sum;
    }
  return out;
}

model::Vec3 Apply(const model::Transform& t, const model::Vec3& p) {
  return {t[0] * p.x + t[4] * p.y + t[8] * p.z + t[12],
          t[1] * p.x + t[5] * p.y + t[9] * p.z + t[13],
          t[2] * p.x + t[6] * p.y + t[10] * p.z + t[14]};
}

struct Box {
  bool empty = true;
  std::array<double, 3> min{}, max{};
  void Grow(const model::Vec3& p) {
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      if (empty || v[i] < min[i]) min[i] = v[i];
      if (empty || v[i] > max[i]) max[i] = v[i];
    }
    empty = false;
  }
  // The box of this box's points followed by `other`'s: the same as growing by each of
  // other's points in turn, as long as none was NaN (a tie keeps the earlier value, so even
  // the sign of a zero bound is the one growing point by point gives).
  void Merge(const Box& other) {
    if (other.empty) return;
    for (int i = 0; i < 3; ++i) {
      if (empty || other.min[i] < min[i]) min[i] = other.min[i];
      if (empty || other.max[i] > max[i]) max[i] = other.max[i];
    }
    empty = false;
  }
  void GrowBox(const Box& other, const model::Transform& t) {
    if (other.empty) return;
    for (int corner = 0; corner < 8; ++corner)
      Grow(Apply(
          t, {corner & 1 ? other.max[0] : other.min[0], corner & 2 ? other.max[1] : other.min[1],
              corner & 4 ? other.max[2] : other.min[2]}));
  }
};

class Walker {
 public:
  Walker(const model::Model& model, ModelFigures* figures) : model_(model), figures_(*figures) {
    state_.assign(model.entities.size(), 0);
    boxes_.resize(model.entities.size());
    figures_.per_entities.assign(model.entities.size(), {});
  }

  // Counts of one collection placed once (memoised; a cycle counts as empty).
  const PlacedCounts& Counts(std::uint32_t e, int depth) {
    if (state_[e] == 2 || state_[e] == 1 || depth > kMaxDepth) return figures_.per_entities[e];
    state_[e] = 1;
    PlacedCounts counts;
    const auto& entities = model_.entities[e];
    Box& box = boxes_[e];
    for (auto f : entities.faces) {
      counts.faces = Add(counts.faces, 1);
      const auto& face = model_.faces[f.value];
      counts.triangles = Add(counts.triangles, face.triangles.size() / 3);
      for (const auto& v : face.vertices) box.Grow(v.position);
    }
    for (auto g : entities.groups) {
      const auto& group = model_.groups[g.value];
      const PlacedCounts child = Counts(group.entities.value, depth + 1);
      counts.groups = Add(Add(counts.groups, 1), child.groups);
      counts.instances = Add(counts.instances, child.instances);
      counts.faces = Add(counts.faces, child.faces);
      counts.triangles = Add(counts.triangles, child.triangles);
      box.GrowBox(boxes_[group.entities.value], group.transform);
    }
    for (auto i : entities.instances) {
      const auto& instance = model_.instances[i.value];
      const auto child_entities = model_.definitions[instance.definition.value].entities.value;
      const PlacedCounts child = Counts(child_entities, depth + 1);
      counts.instances = Add(Add(counts.instances, 1), child.instances);
      counts.groups = Add(counts.groups, child.groups);
      counts.faces = Add(counts.faces, child.faces);
      counts.triangles = Add(counts.triangles, child.triangles);
      box.GrowBox(boxes_[child_entities], instance.transform);
    }
    figures_.per_entities[e] = counts;
    state_[e] = 2;
    return figures_.per_entities[e];
  }

  // The exact box: every face vertex through its placement (bounded by the caller). The
  // placements are listed in the walk's order, a batch at a time, their vertices placed in
  // pieces side by side and the pieces' boxes merged in order. A NaN anywhere (from an
  // overflowing nesting of transformations) makes the box depend on the order of points:
  // the vertices are then placed again one by one.
  void PlaceAll() {
    ForEachPlacement(model::Model::kRootEntities.value, model::kIdentityTransform, 0,
                     [&](std::uint32_t e, const model::Transform& t) {
                       if (!model_.entities[e].faces.empty()) {
                         placements_.push_back({e, t});
                         if (placements_.size() == kBatch) PlaceBatch();
                       }
                       return !nan_;
                     });
    PlaceBatch();
    if (!nan_) return;
    exact_box_ = Box{};
    ForEachPlacement(model::Model::kRootEntities.value, model::kIdentityTransform, 0,
                     [&](std::uint32_t e, const model::Transform& t) {
                       for (auto f : model_.entities[e].faces)
                         for (const auto& v : model_.faces[f.value].vertices)
                           exact_box_.Grow(Apply(t, v.position));
                       return true;
                     });
  }

  Box ExactBox() const { return exact_box_; }
  const Box& LocalBox(std::uint32_t e) const { return boxes_[e]; }

 private:
  struct Placement {
    std::uint32_t entities;
    model::Transform transform;
  };
  static constexpr std::size_t kBatch = 16384;

  // Calls visit(collection, transform) for every placed collection in walk order, while
  // visit returns true.
  template <typename Visit>
  bool ForEachPlacement(std::uint32_t e, const model::Transform& t, int depth, const Visit& visit) {
    if (depth > kMaxDepth) return true;
    if (!visit(e, t)) return false;
    const auto& entities = model_.entities[e];
    for (auto g : entities.groups) {
      const auto& group = model_.groups[g.value];
      if (!ForEachPlacement(group.entities.value, Compose(t, group.transform), depth + 1, visit))
        return false;
    }
    for (auto i : entities.instances) {
      const auto& instance = model_.instances[i.value];
      if (!ForEachPlacement(model_.definitions[instance.definition.value].entities.value,
                            Compose(t, instance.transform), depth + 1, visit))
        return false;
    }
    return true;
  }

  void PlaceBatch() {
    constexpr std::size_t kPieceFaces = 4096;
    struct Piece {
      std::size_t placement, begin, end;  // faces [begin, end) of the placement's collection
    };
    std::vector<Piece> pieces;
    for (std::size_t p = 0; p < placements_.size(); ++p) {
      const std::size_t faces = model_.entities[placements_[p].entities].faces.size();
      for (std::size_t begin = 0; begin < faces; begin += kPieceFaces)
        pieces.push_back({p, begin, std::min(faces, begin + kPieceFaces)});
    }
    std::vector<Box> boxes(pieces.size());
    std::vector<char> nan(pieces.size(), 0);
    platform::ParallelFor(pieces.size(), platform::Cores(), [&](std::size_t k) {
      const Placement& placement = placements_[pieces[k].placement];
      const auto& faces = model_.entities[placement.entities].faces;
      Box box;
      bool any_nan = false;
      for (std::size_t f = pieces[k].begin; f < pieces[k].end; ++f)
        for (const auto& v : model_.faces[faces[f].value].vertices) {
          const model::Vec3 p = Apply(placement.transform, v.position);
          any_nan |= p.x != p.x || p.y != p.y || p.z != p.z;
          box.Grow(p);
        }
      boxes[k] = box;
      nan[k] = any_nan;
    });
    placements_.clear();
    nan_ = nan_ || std::find(nan.begin(), nan.end(), 1) != nan.end();
    if (!nan_)
      for (const Box& box : boxes) exact_box_.Merge(box);
  }

  const model::Model& model_;
  ModelFigures& figures_;
  std::vector<std::uint8_t> state_;
  std::vector<Box> boxes_;
  Box exact_box_;
  std::vector<Placement> placements_;
  bool nan_ = false;
};

// How often each collection is placed: propagated from the model down the DAG of groups
// and instances, in topological order.
std::vector<std::uint64_t> PlacementsOf(const model::Model& model) {
  const std::size_t count = model.entities.size();
  std::vector<std::vector<std::uint32_t>> children(count);
  std::vector<std::uint32_t> parents(count, 0);
  for (std::uint32_t e = 0; e < count; ++e) {
    for (auto g : model.entities[e].groups)
      children[e].push_back(model.groups[g.value].entities.value);
    for (auto i : model.entities[e].instances)
      children[e].push_back(
          model.definitions[model.instances[i.value].definition.value].entities.value);
    for (auto c : children[e]) ++parents[c];
  }
  std::vector<std::uint64_t> placements(count, 0);
  placements[model::Model::kRootEntities.value] = 1;
  std::vector<std::uint32_t> ready;
  for (std::uint32_t e = 0; e < count; ++e)
    if (parents[e] == 0) ready.push_back(e);
  while (!ready.empty()) {
    const std::uint32_t e = ready.back();
    ready.pop_back();
    for (auto c : children[e]) {
      placements[c] = Add(placements[c], placements[e]);
      if (--parents[c] == 0) ready.push_back(c);
    }
  }
  return placements;
}

// The placed instances of each definition and the materials placed faces use.
void CountPlaced(const model::Model& model, const std::vector<std::uint64_t>& placements,
                 ModelFigures* figures) {
  for (std::uint32_t e = 0; e < placements.size(); ++e) {
    if (placements[e] == 0) continue;
    for (auto i : model.entities[e].instances) {
      auto& placed = figures->placed_instances[model.instances[i.value].definition.value];
      placed = Add(placed, placements[e]);
    }
    for (auto f : model.entities[e].faces)
      for (auto side : {model.faces[f.value].front_material, model.faces[f.value].back_material})
        if (side && side->value < figures->material_used.size())
          figures->material_used[side->value] = true;
  }
}

// The exact box when placing every triangle is cheap enough, else one from the parts' boxes.
void FindBox(Walker& walker, ModelFigures* figures) {
  const std::uint64_t work = Add(Mul(figures->placed.triangles, 3),
                                 Add(figures->placed.groups, figures->placed.instances));
  const bool exact = work <= kExactBoxBudget;
  if (exact) walker.PlaceAll();
  const auto box = exact ? walker.ExactBox() : walker.LocalBox(model::Model::kRootEntities.value);
  figures->box_exact = exact;
  figures->has_box = !box.empty;
  figures->box_min = box.min;
  figures->box_max = box.max;
}

void CountUsed(const model::Model& model, ModelFigures* figures) {
  for (const auto placed : figures->placed_instances) figures->definitions_used += placed > 0;
  std::vector<bool> texture_used(model.textures.size(), false);
  for (std::size_t m = 0; m < model.materials.size(); ++m) {
    if (!figures->material_used[m]) continue;
    ++figures->materials_used;
    const auto& texture = model.materials[m].texture;
    if (texture && texture->value < texture_used.size() && !texture_used[texture->value]) {
      texture_used[texture->value] = true;
      ++figures->textures_used;
    }
  }
}

}  // namespace

ModelFigures ComputeFigures(const model::Model& model) {
  ModelFigures figures;
  figures.instance_records.assign(model.definitions.size(), 0);
  figures.placed_instances.assign(model.definitions.size(), 0);
  figures.material_used.assign(model.materials.size(), false);
  for (const auto& instance : model.instances)
    if (instance.definition.value < model.definitions.size())
      ++figures.instance_records[instance.definition.value];
  Walker walker(model, &figures);
  figures.placed = walker.Counts(model::Model::kRootEntities.value, 0);
  CountPlaced(model, PlacementsOf(model), &figures);
  FindBox(walker, &figures);
  CountUsed(model, &figures);
  return figures;
}

}  // namespace tavrin::tool
