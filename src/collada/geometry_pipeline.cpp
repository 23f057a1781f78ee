// SPDX-License-Identifier: MIT
#include "collada/geometry_pipeline.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>

#include "collada/loader.h"
#include "platform/thread/parallel.h"

namespace tavrin::collada {
namespace {

constexpr std::size_t kMaxThreads = 6;

}  // namespace

bool GeometryPipeline::Add(pugi::xml_node geometry, std::vector<MaterialBinding> bindings,
                           model::EntitiesIndex entities, std::shared_ptr<const LineSet> lines) {
  if (doc_.StopRequested()) return doc_.FailInterrupted();
  // A geometry queued twice is built once per use; building the queue first bounds the
  // work a document that instances one geometry over and over can queue before its work
  // is counted.
  if (queued_.count(geometry.internal_object()) && !Flush()) return false;
  const bool failed_before = doc_.Failed();
  auto job = std::make_unique<GeometryJob>();
  job->entities = entities;
  job->lines = std::move(lines);
  const bool bound = GeometryBuilder::Bind(&doc_, geometry, std::move(bindings), job.get());
  if (bound && !job->has_faces) return true;
  // Queued even when a material failed to map: a failure earlier in the geometry comes
  // first.
  queued_.insert(geometry.internal_object());
  Push({std::move(job), 0, {}}, failed_before);
  return bound;
}

void GeometryPipeline::Push(Step step, bool failed_before) {
  if (steps_.empty()) {
    walk_left_ = doc_.work_left();
    failed_before_queue_ = failed_before;
  }
  steps_.push_back(std::move(step));
}

bool GeometryPipeline::Spend(std::uint64_t work) {
  if (steps_.empty()) return doc_.Spend(work);
  Push({nullptr, work, {}}, doc_.Failed());
  if (work > walk_left_) return doc_.FailWork();  // Finish replays what came first
  walk_left_ -= work;
  return true;
}

void GeometryPipeline::Note(LoadResult failure) {
  if (steps_.empty()) {
    doc_.Fail(failure.status, std::move(failure.message));
  } else {
    Push({nullptr, 0, std::move(failure)}, false);  // never the queue's first
  }
}

bool GeometryPipeline::ReadLines(pugi::xml_node geometry, LineSet* lines) {
  BuildLog log;
  const bool read = walk_builder_.ReadLines(geometry, lines, &log);
  const bool failed = log.error.status != LoadStatus::kOk;
  const std::size_t before = failed ? log.spent_before_error : log.spent.size();
  for (std::size_t k = 0; k < before; ++k)
    if (!Spend(log.spent[k])) return false;
  if (failed) {
    if (!read) return doc_.Fail(log.error.status, std::move(log.error.message));
    Note(std::move(log.error));  // the read went on without the positions it names
  }
  for (std::size_t k = before; k < log.spent.size(); ++k)
    if (!Spend(log.spent[k])) return false;
  return true;
}

bool GeometryPipeline::Flush() {
  std::vector<Step> steps = std::move(steps_);
  steps_.clear();
  queued_.clear();
  std::vector<GeometryJob*> jobs;
  for (Step& step : steps)
    if (step.job) jobs.push_back(step.job.get());
  // The largest first, so that no large one is left to run alone at the end. The order of
  // building changes nothing else: each job is built on its own.
  std::stable_sort(jobs.begin(), jobs.end(), [](const GeometryJob* a, const GeometryJob* b) {
    return a->declared_triangles > b->declared_triangles;
  });
  // Each thread keeps the scratch of the largest geometry it built (about 5 MB for the
  // 23 000 triangles of the generated million-triangle model's largest); past six threads
  // that model loaded no faster.
  const unsigned threads = static_cast<unsigned>(
      std::min<std::size_t>({std::max(1u, doc_.threads()), kMaxThreads, jobs.size()}));
  while (builders_.size() < threads) builders_.push_back(std::make_unique<GeometryBuilder>(&doc_));
  // Once what is built has spent more work than is left, the walk is sure to run out at
  // or before the end of the queue: the jobs not started yet are then built only when the
  // replay reaches them, which it does only up to where building in place would stop. So a
  // document whose geometries all read one huge array costs its budget, not its count of
  // geometries times the array.
  std::uint64_t walk_spent = 0;
  for (const Step& step : steps) walk_spent += step.spent;
  const std::uint64_t left = doc_.work_left();
  std::atomic<std::uint64_t> spent{walk_spent};
  std::atomic<bool> out_of_work{walk_spent > left};
  std::atomic<std::size_t> next{0};
  // The long lists of the geometries keep to this load's threads (the builders take them
  // from the document) on every thread.
  platform::ParallelFor(threads, threads, [&](std::size_t worker) {
    for (std::size_t j; (j = next++) < jobs.size();) {
      if (out_of_work.load(std::memory_order_relaxed) || doc_.StopRequested()) continue;
      builders_[worker]->Build(jobs[j]);
      jobs[j]->built = true;
      std::uint64_t work = 0;
      for (const std::uint64_t w : jobs[j]->log.spent) work += w;
      if ((spent += work) > left) out_of_work = true;
    }
  });
  // Asked to stop: what was not built stays so, and the replay does not build it either.
  if (doc_.StopRequested()) return doc_.FailInterrupted();
  for (Step& step : steps) {
    if (!step.job) {
      if (step.noted.status != LoadStatus::kOk)
        doc_.Fail(step.noted.status, std::move(step.noted.message));
      if (!doc_.Spend(step.spent)) return false;
      continue;
    }
    if (!step.job->built) builders_[0]->Build(step.job.get());
    if (!Commit(step.job.get())) return false;
    step.job.reset();
  }
  return true;
}

bool GeometryPipeline::Commit(GeometryJob* job) {
  for (const std::uint64_t work : job->log.spent)
    if (!doc_.Spend(work)) return false;
  if (job->stopped_at_binding) {
    stopped_at_walk_failure_ = true;
    return false;
  }
  if (job->log.error.status != LoadStatus::kOk)
    return doc_.Fail(job->log.error.status, std::move(job->log.error.message));
  doc_.file_triangles += job->file_triangles;
  doc_.back_copy_triangles += job->counts.back_copy_triangles;
  doc_.duplicate_triangles += job->counts.duplicate_triangles;
  model::Model& model = doc_.model();
  const std::size_t first_face = model.faces.size();
  model.faces.insert(model.faces.end(), std::make_move_iterator(job->faces.begin()),
                     std::make_move_iterator(job->faces.end()));
  std::vector<model::FaceIndex>& listed = model.entities[job->entities.value].faces;
  listed.reserve(listed.size() + (model.faces.size() - first_face));
  for (std::size_t f = first_face; f < model.faces.size(); ++f) {
    const model::Face& face = model.faces[f];
    doc_.NoteTexturedFace(face.front_material, face, false);
    doc_.NoteTexturedFace(face.back_material, face, true);
    listed.push_back(model::FaceIndex{static_cast<std::uint32_t>(f)});
  }
  return true;
}

bool GeometryPipeline::Finish() {
  if (steps_.empty()) return true;
  // A failure recorded since the queue began is the walk's own, met after all it holds.
  LoadResult walk_failure;
  if (!failed_before_queue_) walk_failure = doc_.TakeError();
  stopped_at_walk_failure_ = false;
  const bool built = Flush();
  if (!built && !stopped_at_walk_failure_) return false;  // met before the walk's failure
  if (walk_failure.status != LoadStatus::kOk)
    doc_.Fail(walk_failure.status, std::move(walk_failure.message));
  return built;
}

}  // namespace tavrin::collada
