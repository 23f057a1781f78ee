// SPDX-License-Identifier: MIT
// tavrin3d convert MODEL... [-o DIR] [-j N] [--json] [--deterministic] [--back-materials]
// [--preview] [--from LIST] [--shard K/N] [--resume] [--results FILE] [--layout flat|tree]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/guid/guid.h"
#include "platform/text/escape.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"
#include "platform/thread/thread_budget.h"
#include "surface/last_error.h"
#include "surface/output_folder.h"
#include "texture/texture_settings.h"
#include "tools/tavrin3d/batch/plan.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/convert_schedule.h"
#include "tools/tavrin3d/commands/interrupts.h"
#include "tools/tavrin3d/commands/make_folders.h"
#include "tools/tavrin3d/commands/validators.h"
#include "tools/tavrin3d/preview/preview_file.h"
#include "tools/tavrin3d/report/convert_output.h"

namespace tavrin::tool {
namespace {

struct ConvertOptions {
  std::vector<std::string> models;
  std::string output;
  bool json = false;
  bool deterministic = false;
  bool back_materials = false;  // false: the settings file decides
  bool preview = false;
  bool summary = false;  // one line per model instead of its report
  std::size_t jobs = 0;  // 0: one per core
  batch::BatchOptions batch;
  batch::Plan* plan = nullptr;  // the run's part of the batch
};

// Creates DIR when needed and makes it the temporary directory of the library.
bool UseTempDirectory(const std::string& dir, const char* what, bool json) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  std::string problem = ec.message();
  if (ec || !MakeFolders(absolute.string(), &problem)) {
    FailOnPath("convert", dir, std::string("cannot be made the ") + what, problem, json);
    return false;
  }
  return ::setenv("TMPDIR", absolute.lexically_normal().c_str(), 1) == 0;
}

// The preview of one converted scene file, drawn on the converting thread and printed with
// the model's report.
struct PreviewOutcome {
  bool drawn = false;
  bool ok = false;
  std::u16string png;
  preview::PreviewReport report;
};

// Draws the converted scene file into preview.png beside it.
PreviewOutcome DrawPreview(const ConvertOutcome& outcome) {
  PreviewOutcome result;
  result.drawn = true;
  result.png = outcome.report.output_folder + u"/preview.png";
  result.ok = preview::PreviewSceneFile(outcome.report.scene_file, result.png,
                                        preview::PreviewOptions(), &result.report);
  return result;
}

// False after printing why the preview failed.
bool PrintPreview(const ConvertOutcome& outcome, const PreviewOutcome& drawn, bool print) {
  for (const std::string& warning : drawn.report.warnings)
    PrintPathWarning(outcome.model, "preview: " + warning);
  if (!drawn.ok) {
    PrintFileError(outcome.model, "preview not drawn", drawn.report.error);
  } else if (print && !Quiet()) {
    std::printf("  preview: %s\n", platform::PathToNative(drawn.png).c_str());
  }
  return drawn.ok;
}

// FNV-1a over the model's bytes: the seed of its derived GUIDs.
std::uint64_t HashFile(const std::string& path) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return hash;
  unsigned char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buffer[i]) * 0x100000001B3ull;
  ::close(fd);
  return hash;
}

ConvertOutcome ConvertOne(const std::string& model, std::size_t i, const ConvertOptions& options,
                          const platform::ThreadBudget& threads) {
  ConvertOutcome outcome;
  outcome.model = model;
  if (InputRefusal refusal = RefuseModelInput(model); refusal.refused()) {
    outcome.what = std::move(refusal.what);
    outcome.error = std::move(refusal.reason);
    return outcome;
  }
  if (options.deterministic) platform::UseDerivedGuids(HashFile(model));
  surface::ConversionOptions conversion;
  conversion.threads = threads;
  conversion.cancel = Interrupts();
  if (options.back_materials) conversion.back_materials = true;
  options.plan->Prepare(i, &conversion);
  std::u16string folder;
  const auto start = std::chrono::steady_clock::now();
  outcome.ok = ConvertModel(platform::PathFromNative(model), conversion, &folder);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.output_folder = platform::PathToNative(folder);
  outcome.report = surface::LastConversionReport();
  if (!outcome.ok)
    outcome.error = surface::LastError().empty() ? "the conversion failed" : surface::LastError();
  return outcome;
}

// The model being converted and its place in the run, for the progress line.
struct ProgressLine {
  std::string model;
  std::size_t index = 0, total = 0;
} g_progress;

void ShowStep(const char* step) {
  std::fprintf(stderr, "\r\033[K[%zu/%zu] %s: %s", g_progress.index, g_progress.total,
               platform::EscapeControls(g_progress.model).c_str(), step);
  std::fflush(stderr);
}

// One model of the run: converted (and drawn) on some thread, reported on the main one.
struct ModelRun {
  ConvertOutcome outcome;
  PreviewOutcome preview;
  bool done = false;
  bool not_started = false;  // interrupted before its turn
};

// The model's line in the results file, as its report will tell it.
void RecordResult(const ConvertOptions& options, std::size_t i, const ModelRun& run) {
  if (!run.preview.drawn || run.preview.ok)
    return options.plan->Record(i, run.outcome, platform::PathToNative(run.preview.png));
  ConvertOutcome failed = run.outcome;
  failed.ok = false;
  failed.error = "preview: " + run.preview.report.error;
  options.plan->Record(i, failed, "");
}

void ConvertInto(const ConvertOptions& options, std::size_t i,
                 const platform::ThreadBudget& threads, ModelRun* run) {
  // Once interrupted, no model starts.
  if (Interrupts().Requested()) {
    run->not_started = true;
    return;
  }
  if (!options.plan->Settle(i, &run->outcome)) {
    run->outcome = ConvertOne(options.models[i], i, options, threads);
    if (options.preview && run->outcome.ok) run->preview = DrawPreview(run->outcome);
  }
  RecordResult(options, i, *run);
}

// Converts the models on `workers` threads while this thread reports them in input order;
// `report(i)` is called for each as soon as it and all before it are done.
template <typename Report>
void ConvertInParallel(const ConvertOptions& options, std::size_t workers, bool progress,
                       std::vector<ModelRun>* runs, Report report) {
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  const std::vector<std::uint64_t> costs = EstimateCosts(options.models, workers);
  const std::vector<std::size_t> order = CostliestFirst(costs);
  std::atomic<std::uint64_t> unfinished{0};
  for (const std::uint64_t cost : costs) unfinished += cost;
  auto work = [&] {
    for (std::size_t k; (k = next++) < order.size();) {
      const std::size_t i = order[k];
      ModelRun run;
      // One model at a time keeps every core for each (the library's default).
      const platform::ThreadBudget threads =
          workers > 1 ? ShareOf(costs[i], unfinished.load(), workers, platform::Cores())
                      : platform::ThreadBudget::WholeMachine();
      ConvertInto(options, i, threads, &run);
      unfinished -= costs[i];
      std::lock_guard lock(mutex);
      (*runs)[i] = std::move(run);
      (*runs)[i].done = true;
      finished.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < workers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads; this one works when none could be started
    }
  }
  if (threads.empty()) work();
  for (std::size_t i = 0; i < runs->size(); ++i) {
    std::unique_lock lock(mutex);
    if (!(*runs)[i].done) {
      if (progress) {  // the line names the model waited for
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s: converting", i + 1, runs->size(),
                     platform::EscapeControls(options.models[i]).c_str());
        std::fflush(stderr);
      }
      finished.wait(lock, [&] { return (*runs)[i].done; });
    }
    lock.unlock();
    report(i);
  }
  for (std::thread& t : threads) t.join();
}

// The output folder is named after the model's file name: two models of one name would
// replace each other's output within this run. False after saying so.
bool OutputFoldersDistinct(const std::vector<std::string>& models, bool json) {
  std::map<std::u16string, std::string> by_folder;
  for (const std::string& model : models) {
    const auto [found, added] =
        by_folder.emplace(surface::ModelFileName(platform::PathFromNative(model)), model);
    if (!added) {
      const std::string reason = found->second + " and " + model +
                                 " would share one output folder (it is named after the file "
                                 "name); convert them in separate runs";
      if (json) WriteJsonError(stdout, {"convert", "", "nothing converted", reason, kExitUsage});
      PrintCommandError("convert", reason + ", nothing was converted");
      return false;
    }
  }
  return true;
}

bool ChooseTempDirectory(const ConvertOptions& options) {
  if (!options.output.empty())
    return UseTempDirectory(options.output, "output directory", options.json);
  // A TMPDIR that names a missing directory gets what -o gets.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && tmpdir[0] == '/')
    return UseTempDirectory(tmpdir, "temporary directory ($TMPDIR)", options.json);
  return true;
}

std::size_t WorkersFor(const ConvertOptions& options) {
  // With --deterministic each conversion numbers its model (and so its material ids) as
  // the first of a process does, on whichever thread it runs.
  const std::size_t jobs = options.jobs == 0 ? platform::Cores() : options.jobs;
  // Every model has an output folder of its own (checked above), so any may run beside any.
  return std::min(jobs, options.models.size());
}

// What a run prints: each model's report in the order given, then the totals.
class RunReport {
 public:
  RunReport(const ConvertOptions& options, bool progress)
      : options_(options), progress_(progress), writer_(stdout) {
    if (!options_.json) return;
    BeginJsonDocument(writer_);
    writer_.Key("conversions");
    writer_.BeginArray();
  }

  // Prints the i-th model's report, then lets go of it: a long batch holds only the
  // reports not yet printed.
  void Model(std::size_t i, ModelRun* run) {
    const std::string& model = options_.models[i];
    const ConvertOutcome& outcome = run->outcome;
    if (progress_) std::fputs("\r\033[K", stderr);
    if (run->not_started) {
      ++not_started_;
      return;
    }
    if (!progress_ && Verbose() && !options_.json)
      std::fprintf(stderr, "[%zu/%zu] %s\n", i + 1, options_.models.size(),
                   platform::EscapeControls(model).c_str());
    bool ok = outcome.ok;
    PrintOutcome(outcome);
    if (!options_.json && !options_.summary)
      for (const auto& warning : outcome.report.statistics.notes.warnings)
        PrintPathWarning(model, warning);
    if (run->preview.drawn &&
        !PrintPreview(outcome, run->preview, !options_.json && !options_.summary))
      ok = false;
    if (!ok && failure_.what.empty())
      failure_ = outcome.ok ? JsonErrorText{model, "preview not drawn", run->preview.report.error}
                            : JsonErrorText{model, outcome.what, outcome.error};
    if (!ok) {
      ++failed_;
      failures_.push_back(outcome.ok ? model + ": preview not drawn: " + run->preview.report.error
                                     : model + ": " + outcome.what + ": " + outcome.error);
    }
    if (outcome.skipped) ++skipped_;
    std::fflush(stdout);
    *run = ModelRun();
  }

  // The totals; the run's exit code.
  int End() {
    const std::size_t total = options_.models.size();
    if (options_.json) {
      writer_.EndArray();
      writer_.Key("converted");
      writer_.Integer(static_cast<long long>(total - not_started_) - failed_);
      writer_.Key("failed");
      writer_.Integer(failed_);
      if (options_.batch.resume) {
        writer_.Key("skipped");
        writer_.Integer(skipped_);
      }
      if (not_started_ > 0) {
        writer_.Key("not_started");
        writer_.Integer(static_cast<long long>(not_started_));
      }
      WriteFirstFailure();
      writer_.EndObject();
      writer_.Finish();
    } else if (total > 1 && !Quiet()) {
      std::printf("%zu converted", total - not_started_ - static_cast<std::size_t>(failed_));
      if (skipped_ > 0) std::printf(" (%d of them up to date, skipped)", skipped_);
      std::printf(", %d failed", failed_);
      if (not_started_ > 0) std::printf(", %zu not started", not_started_);
      std::printf("\n");
      // After a long run, the failed models again, in one place.
      if (!failures_.empty()) std::printf("failed:\n");
      for (const std::string& failure : failures_)
        std::printf("  %s\n", platform::EscapeControls(failure).c_str());
    }
    return failed_ == 0 ? kExitOk : kExitFailure;
  }

 private:
  // The document's error: the first model that failed, or the interrupt, or null.
  void WriteFirstFailure() {
    writer_.Key("error");
    const int code = InterruptExitCode(kExitFailure);
    if (!failure_.what.empty())
      return WriteErrorObject(writer_,
                              {"convert", failure_.path, failure_.what, failure_.reason, code});
    const std::string by = InterruptedBy();
    if (by.empty()) return writer_.Null();
    WriteErrorObject(writer_, {"convert", "", "stopped", by, code});
  }

  void PrintOutcome(const ConvertOutcome& outcome) {
    if (options_.json) {
      WriteConvertJson(writer_, outcome);
    } else if (options_.summary) {
      if (!outcome.ok) PrintFileError(outcome.model, outcome.what, outcome.error);
      if (!Quiet()) PrintConvertSummaryLine(stdout, outcome);
    } else if (outcome.skipped) {
      if (!Quiet())
        std::printf("%s -> %s: up to date, skipped\n",
                    platform::EscapeControls(outcome.model).c_str(),
                    platform::EscapeControls(outcome.output_folder).c_str());
    } else if (outcome.ok) {
      if (!Quiet()) PrintConvertText(stdout, outcome);
    } else {
      PrintFileError(outcome.model, outcome.what, outcome.error);
      if (!outcome.output_folder.empty() && !Quiet())
        std::fprintf(stderr, "  output folder: %s\n",
                     platform::EscapeControls(outcome.output_folder).c_str());
    }
  }

  const ConvertOptions& options_;
  const bool progress_;
  JsonWriter writer_;
  int failed_ = 0;
  struct JsonErrorText {
    std::string path, what, reason;
  } failure_;  // the first model that failed
  int skipped_ = 0;
  std::vector<std::string> failures_;  // "MODEL: WHAT: REASON" of each failed model
  std::size_t not_started_ = 0;        // interrupted before their turn
};

int RunConvert(const ConvertOptions& given) {
  ConvertOptions options = given;
  batch::Plan plan;
  options.plan = &plan;
  options.batch.deterministic = options.deterministic;
  options.batch.back_materials = options.back_materials;
  options.batch.preview = options.preview;
  if (!options.batch.RefusesOneByOne() && !OutputFoldersDistinct(options.models, options.json))
    return kExitUsage;
  std::string problem;
  if (!plan.Make(options.batch, &options.models, &problem))
    return FailOnPath("convert", options.batch.from, WhatOf(problem), ReasonOf(problem),
                      options.json);
  if (!ChooseTempDirectory(options)) return kExitFailure;
  if (!plan.Start(&problem))
    return FailOnPath("convert", options.batch.results, WhatOf(problem), ReasonOf(problem),
                      options.json);
  // The library falls back to the defaults in silence; the user hears why.
  const texture::SettingsReading settings = texture::ReadTextureSettings();
  WarnOnSettingsFile("convert", settings);
  UsableSettings("convert", settings, settings.param);  // the library replaces them alike
  const std::size_t total = options.models.size();
  const std::size_t workers = WorkersFor(options);
  // On a terminal, one line that follows the steps (or, with several models at work, the
  // model waited for); cleared before the model's report.
  const bool progress = !Quiet() && ::isatty(STDERR_FILENO);
  if (progress && workers <= 1) surface::SetConversionStepHandler(ShowStep);
  RunReport report(options, progress);
  std::vector<ModelRun> runs(total);
  auto print = [&](std::size_t i) { report.Model(i, &runs[i]); };
  if (workers <= 1) {
    for (std::size_t i = 0; i < total; ++i) {
      g_progress = {options.models[i], i + 1, total};
      ConvertInto(options, i, LoneBudget(options.models[i], platform::Cores()), &runs[i]);
      print(i);
    }
  } else {
    ConvertInParallel(options, workers, progress, &runs, print);
  }
  surface::SetConversionStepHandler(nullptr);
  const int code = report.End();
  if (const std::string lost = plan.ResultsFailure(); !lost.empty()) {
    PrintFileError(options.batch.results, WhatOf(lost), ReasonOf(lost));
    return kExitFailure;
  }
  return code;
}

void AddBatchOptions(CLI::App* sub, batch::BatchOptions* batch) {
  sub->add_option("--from", batch->from,
                  "also convert the models listed in LIST, one path per line ('-': standard "
                  "input; relative to LIST's folder; PATH<TAB>BYTES gives the size)")
      ->type_name("LIST");
  sub->add_option("--shard", batch->shard,
                  "convert only part K of N disjoint parts of the models, cut by their sizes "
                  "(the same in every process that reads the same list)")
      ->type_name("K/N")
      ->check(CLI::Validator(
          [](std::string& text) {
            batch::Shard shard;
            std::string reason;
            return batch::ParseShard(text, &shard, &reason) ? std::string() : reason;
          },
          ""));
  sub->add_flag("--resume", batch->resume,
                "skip a model whose output folder holds its complete output from the same file "
                "and settings (the stamp every batch run writes last)");
  sub->add_option("--results", batch->results,
                  "append one JSON line per model to FILE as each one finishes")
      ->type_name("FILE.jsonl");
  sub->add_option("--layout", batch->layout,
                  "flat: DIR/F; tree: DIR/D/F, D the model's folder relative to its list's "
                  "(default flat)")
      ->transform(CLI::CheckedTransformer(
                      std::map<std::string, batch::Layout>{{"flat", batch::Layout::kFlat},
                                                           {"tree", batch::Layout::kTree}},
                      CLI::ignore_case)
                      .description(""))
      ->type_name("flat|tree");
}

}  // namespace

void AddConvertCommand(CLI::App& app) {
  auto options = std::make_shared<ConvertOptions>();
  CLI::App* sub = app.add_subcommand(
      "convert", "convert SketchUp models into output folders (scene, textures, index)");
  sub->footer(
      "Converts each model (COLLADA .dae, KMZ or zip) into its output folder DIR/F, F being\n"
      "the model's file name: F.mod (scene file), Texture/ (the texture images, reduced by\n"
      "the texture settings) and F.pre (index file). Prints the folder, a summary, the\n"
      "texture table and the model's warnings. The scene file holds the absolute paths of\n"
      "the texture images: move the folder and the paths in it no longer hold. Several\n"
      "models are converted at once (--jobs) and reported in the order given.\n"
      "Batches: models listed in a file (--from), one part of them per process (--shard),\n"
      "up-to-date outputs skipped (--resume), one JSON line per model (--results); every\n"
      "batch run leaves a stamp in each output folder once its output is complete.");
  sub->add_option("model", options->models, "the model files (or --from)");
  sub->add_option("-o,--output,--temp", options->output,
                  "the directory of the output folders (made when missing); default: $TMPDIR "
                  "when absolute, else /tmp/tavrin3d-<uid>")
      ->type_name("DIR");
  sub->add_flag("--json", options->json, "one JSON document on stdout instead of text");
  sub->add_flag("--summary", options->summary,
                "one line per model (folder, faces, textures, number of warnings, time) "
                "instead of its full report; the failed models are named again at the end");
  sub->add_flag("--deterministic", options->deterministic,
                "derive every GUID from a hash of the model and the node's place in the tree, "
                "so that two conversions of one model give identical files (for tests and CI; "
                "hosts need unique GUIDs); each model's files are the same whatever --jobs is");
  sub->add_flag("--back-materials", options->back_materials,
                "write each face's own back material in its back block (colour, opacity, "
                "texture), exporting the textures only back sides use; by default the front "
                "material is written on both sides, as hosts expect (the settings file's "
                "BackMaterials=1 in section Conversion does the same for every conversion)");
  sub->add_option("-j,--jobs", options->jobs, "models converted at once (default: one per core)")
      ->check(AtLeast(1))
      ->type_name("N");
  sub->add_flag("--preview", options->preview,
                "also draw the scene file into preview.png in the output folder (as tavrin3d "
                "preview does, 1024x768)");
  AddBatchOptions(sub, &options->batch);
  sub->callback([options] {
    if (options->models.empty() && options->batch.from.empty()) throw CLI::RequiredError("model");
    CatchInterrupts("convert");
    SetExitCode(RunConvert(*options));
  });
}

}  // namespace tavrin::tool
