// SPDX-License-Identifier: MIT
// What the last conversion on this thread did, for the tool's summary and the benchmark.
// Internal: hosts get only the bool and the folder path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/process/cancellation.h"
#include "platform/thread/thread_budget.h"
#include "skpimport/converter.h"

namespace tavrin::surface {

struct ConversionReport {
  std::u16string output_folder;
  std::u16string scene_file;
  std::u16string index_file;
  skpimport::ConversionStatistics statistics;
  // What the conversion expected to write before it wrote anything.
  std::uint64_t expected_output_bytes = 0;
  // Wall-clock seconds of the steps: model load, scene file (walk and writing, loading
  // excluded), read-back, index file.
  double load_seconds = 0;
  double scene_seconds = 0;
  double read_back_seconds = 0;
  double index_seconds = 0;
  // Seconds the system took to take each file's bytes, whichever thread wrote them (see
  // platform::BinaryFile::WriteSeconds): the pace of the storage in this conversion.
  double scene_write_seconds = 0;
  double index_write_seconds = 0;
};

// Reset at the start of every SaveSKPToMod / SaveSKPToMod_new call on this thread.
const ConversionReport& LastConversionReport();

// Called on the converting thread as each step of a conversion starts ("scene file",
// "index file"), for the tool's progress line; null (the default) calls nothing.
using ConversionStepHandler = void (*)(const char* step);
void SetConversionStepHandler(ConversionStepHandler handler);

// What the caller of one conversion chooses; the hosts' entry points take the defaults.
struct ConversionOptions {
  // The threads the conversion may use, the converting one among them. With one thread
  // everything is done on the converting thread (the load, the texture exports, the index
  // file after the scene file): conversions side by side that have a core each gain nothing
  // from threads of their own, and starting them, with the memory each one maps, holds up
  // the page faults of every other thread of the process. The files written are the same
  // for every budget.
  platform::ThreadBudget threads = platform::ThreadBudget::WholeMachine();
  // Whether each face's own back material is written in its back block: empty leaves it to
  // the settings file's "BackMaterials" (section "Conversion"), which the hosts' conversions
  // follow.
  std::optional<bool> back_materials;
  // Raised, it stops the conversion at its next safe point: the conversion then fails with
  // the reason platform::kInterruptedReason, what it staged is removed and the folder keeps
  // its earlier output. Once the new output is being moved into place, that finishes.
  platform::Cancellation cancel;
  // The directory the output folder is made in; empty: the user's temporary directory. It
  // is refused as that one is when others may write it without the sticky bit.
  std::u16string output_directory;
  // Called with the output folder while the conversion holds its lock: `on_taken` before
  // anything in the folder changes, `on_committed` once the new output is in place, so that
  // a record the caller keeps there about the output never outlives or precedes it. False
  // (with the reason) fails the conversion.
  using FolderHook = std::function<bool(const std::u16string& folder, std::string* reason)>;
  FolderHook on_taken, on_committed;
};

// SaveSKPToMod with the caller's choices.
bool ConvertModel(const std::u16string& model_path, const ConversionOptions& options,
                  std::u16string* output_folder);

}  // namespace tavrin::surface
