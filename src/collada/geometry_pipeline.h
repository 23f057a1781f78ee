// SPDX-License-Identifier: MIT
// The geometries the scene walk meets, built side by side on the load's threads and added
// to the model in the walk's order. Materials are bound as the walk meets each geometry, the
// faces join the model in the same order, and the work spent and the first failure are
// replayed in place: the model, its warnings and any failure reported are those of building
// each geometry where the walk meets it, in any thread count.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "collada/document.h"
#include "collada/geometry.h"
#include "collada/line_set.h"

namespace tavrin::collada {

class GeometryPipeline {
 public:
  explicit GeometryPipeline(Document* doc) : doc_(*doc), walk_builder_(doc) {}

  // Queues the geometry's faces for `entities` (split where `lines`, which may be null, lie
  // on an edge between two triangles) and binds its materials now. False after
  // Document::Fail.
  bool Add(pugi::xml_node geometry, std::vector<MaterialBinding> bindings,
           model::EntitiesIndex entities, std::shared_ptr<const LineSet> lines);
  // Adds the geometry's <lines> segments to `lines`, its work counted in its place. False
  // after Document::Fail.
  bool ReadLines(pugi::xml_node geometry, LineSet* lines);
  // Builds and adds what is queued. Called once the walk ends, also when it failed: a
  // failure that building in place would have met first is then the one recorded. False
  // after Document::Fail.
  bool Finish();

 private:
  // A queued geometry, or, between two of them, work the walk itself spent or a failure it
  // recorded and read on past (a reference of <lines> that names nothing: the failure
  // reported should a later one stop the load).
  struct Step {
    std::unique_ptr<GeometryJob> job;
    std::uint64_t spent = 0;
    LoadResult noted;
  };
  // `failed_before`: whether the document held a failure before the step was met.
  void Push(Step step, bool failed_before);
  bool Spend(std::uint64_t work);
  void Note(LoadResult failure);
  bool Flush();
  // Room in the model for the faces of every job built, before the first is added.
  void ReserveFaces(const std::vector<Step>& steps);
  bool Commit(GeometryJob* job);

  Document& doc_;
  GeometryBuilder walk_builder_;
  std::vector<std::unique_ptr<GeometryBuilder>> builders_;  // one per thread, kept for reuse
  std::vector<Step> steps_;
  std::unordered_set<const void*> queued_;  // the geometries steps_ builds
  // The work left less what the walk spent since the queue began: never below the work
  // really left at this point of the walk, so running out here is running out in place.
  std::uint64_t walk_left_ = 0;
  bool stopped_at_walk_failure_ = false;
  bool failed_before_queue_ = false;  // the document held a failure when the queue began
};

}  // namespace tavrin::collada
