// SPDX-License-Identifier: MIT
// The order in which a batch's models start and the threads each gets, from what each is
// expected to cost: a batch ends when its longest conversion does, and a model's file size
// says little of that (a small document may name a large PNG).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/thread/thread_budget.h"

namespace tavrin::tool {

// What a model holds that its conversion's time follows, read before it starts.
struct ModelWork {
  std::uint64_t document_bytes = 0;  // the COLLADA document, or the whole archive
  bool archive = false;              // a KMZ or zip: its images are counted in its bytes
  std::uint64_t png_pixels = 0;      // PNG and the other lossless codecs
  std::uint64_t jpeg_pixels = 0;
  std::size_t images = 0;  // images found and measured
};

// The expected processor time of a model's conversion, in nanoseconds: a start, the
// document's bytes (parsed, turned into faces, written out) and each image's pixels by codec
// (decoded, reduced, written). Fitted on 40 generated models shaped like real exports and
// three samples (within a few milliseconds on each).
std::uint64_t CostOf(const ModelWork& work);

// What `model` holds: its size and, for a COLLADA document of at most 8 MiB, the pixels of
// the images its <init_from> elements name (paths beside the document), from their headers.
// An estimate: what cannot be found or read counts as nothing.
ModelWork EstimateWork(const std::string& model);

// Each model's CostOf(EstimateWork(model)), the models read on up to `threads` threads.
std::vector<std::uint64_t> EstimateCosts(const std::vector<std::string>& models,
                                         std::size_t threads);

// The models by falling cost, the given order among equals: the costliest start first.
std::vector<std::size_t> CostliestFirst(const std::vector<std::uint64_t>& costs);

// The threads of a conversion in a batch of `workers` at once on `cores`: the cores divided
// by the models at work, or more for a model that holds a larger part of the work not yet
// done (`unfinished`, its own cost among it): one costly model among cheap ones would
// otherwise get a cheap one's share, and the batch ends when it does; near the end of a
// batch, when few models are left, the last ones take the cores the finished ones leave.
// Only whole cores' worth count: threads started and ended for less than that gained
// nothing in a full batch, while each start and end changed the process's mappings and so
// held up every other conversion's page faults (40 sample models: 0.061 s against 0.076 s).
platform::ThreadBudget ShareOf(std::uint64_t cost, std::uint64_t unfinished, std::size_t workers,
                               unsigned cores);

// The threads of a model converted alone on `cores`, by its expected cost: a thread for each
// 2 ms of work past the start, up to the whole machine (with two reduction workers per
// thread, as for the whole machine). A thread started for less work than its start and end
// gains nothing: a 12-triangle model with five small textures started eleven, for 1.4 times
// the processor time of one, and no sooner done.
platform::ThreadBudget LoneShare(std::uint64_t cost, unsigned cores);
// LoneShare of `model`, its images looked at only when its document alone does not already
// keep every core busy.
platform::ThreadBudget LoneBudget(const std::string& model, unsigned cores);

}  // namespace tavrin::tool
