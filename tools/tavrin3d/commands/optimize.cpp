// SPDX-License-Identifier: MIT
// tavrin3d optimize IMAGE... : reduces texture images as OptimizationTexture does, in place
// or as copies in another folder, several at once, with the settings file's values unless
// the options say otherwise.
#include <stdlib.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Tavrin3DFileSketchup/texture.h"
#include "platform/text/utf.h"
#include "skpimport/texture_report.h"
#include "texture/reduce.h"
#include "texture/texture_settings.h"
#include "tools/tavrin3d/commands/commands.h"
#include "tools/tavrin3d/commands/interrupts.h"
#include "tools/tavrin3d/commands/make_folders.h"
#include "tools/tavrin3d/commands/validators.h"
#include "tools/tavrin3d/report/json_writer.h"
#include "tools/tavrin3d/report/texture_rows.h"

namespace tavrin::tool {
namespace {

namespace fs = std::filesystem;

// Reduces a list of images in place, as copies in a folder, or as scratch copies for a dry run.
// RunOptimize settles the parameters, lets Targets give each input a place to be reduced at or a
// refusal, has OptimizeAll work the rest on several threads, and then writes the JSON document or
// the totals. Files, targets and outcomes are parallel vectors: index i means the same image in
// all three. An empty target marks a refused input, and `done` marks an outcome that is ready to
// print.
struct OptimizeOptions {
  std::vector<std::string> files;
  std::optional<int> mode, max_pixels;
  std::optional<double> scale;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string output;
  bool dry_run = false, json = false, force = false;
};

// What became of one input. A refusal, a failure and an image not begun all have `ok` false and a
// text in `error`; `done` has to be set on every path, because printing in order waits at the
// first outcome without it.
struct Outcome {
  bool done = false, ok = false;
  bool not_begun = false;  // interrupted before its turn: left as it was
  bool reduced = false;    // its size changed (or, in a dry run, would)
  std::string error;       // why it failed
  std::string target;      // the file written (in place, the input)
  ImageFigures before, after;
  std::vector<std::string> notes;
  std::string ends_early;  // how the input's data ends before its format's end
};

ImageFigures Probe(const std::string& path) {
  image::ImageInfo info;
  // Stays -1 unless the probe fills it in, so an unknown size is not mistaken for an empty file.
  std::int64_t bytes = -1;
  skpimport::ProbeImageFile(platform::PathFromNative(path), &info, &bytes);
  return {info.width, info.height, bytes, FormatName(info.format), info.has_alpha};
}

// Whether reducing the image would rewrite it: false for one small enough already (and for
// one whose header cannot be read, which the reduction refuses without writing).
bool WouldRewrite(const std::string& path, const TexturePerfectParam& param) {
  const ImageFigures figures = Probe(path);
  if (figures.format.empty()) return false;
  bool failed = false;
  // An empty plan means that both sides are already below the limit, so nothing would be written.
  return !texture::PlanPasses(figures.width, figures.height, param, &failed).empty();
}

// The folder that a dry run reduces its copies in.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over for /tmp. mkdtemp replaces the six X in this string and
    // makes the folder; if that fails, path_ stays empty, which RunOptimize checks for.
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tavrin3d-dry-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    // With an error code, a folder that cannot be removed does not throw out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

Outcome Optimize(const std::string& file, const std::string& target, bool copy,
                 const TexturePerfectParam& param) {
  Outcome out;
  out.target = target;
  out.before = Probe(file);
  if (copy) {
    std::error_code ec;
    // The copy is made first and then reduced where it lies, so the original is only read. An
    // earlier copy of that name is replaced.
    fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      out.error = "cannot be copied to '" + target + "': " + ec.message();
      out.done = true;
      return out;
    }
  }
  // Has to come before the reduction: in place, `file` and `target` are the same file, and its
  // original data would be gone.
  out.ends_early = texture::ImageFileEndsEarly(platform::PathFromNative(file));
  // The host's reduction (OptimizationTexture) writes colour only; the tool keeps an alpha
  // channel where the mode and the file's format can.
  std::string reason;
  out.ok = texture::ReduceTextureKeepingAlpha(platform::PathFromNative(target), param, &reason);
  if (!out.ok) out.error = "not reduced: " + (reason.empty() ? "no reason given" : reason);
  out.after = Probe(target);
  // Judged by the measured sizes, not by the call's success, which also covers an image that was
  // small enough and left alone.
  out.reduced = out.after.width != out.before.width || out.after.height != out.before.height;
  if (out.reduced)
    out.notes.push_back("reduced by mode " + std::to_string(param.Mode));
  else if (out.ok)
    out.notes.push_back("small enough: not rewritten");
  // The format is read from the data, not from the name: a PNG reduced by mode 3 keeps its .png
  // name but now holds JPEG.
  if (out.after.format == "JPEG" && out.before.format != "JPEG")
    out.notes.push_back("now JPEG data");
  // Every mode writes colour only; the user should not find it out from the picture.
  if (out.before.has_alpha && !out.after.has_alpha) out.notes.push_back("alpha dropped");
  out.done = true;
  return out;
}

Outcome NotBegun() {
  Outcome out;
  // Counts as done, or the lines of later files would wait for it for good.
  out.done = out.not_begun = true;
  out.error = "not begun: interrupted";
  return out;
}

void PrintLine(const std::string& file, const Outcome& o, bool dry_run) {
  if (o.not_begun) return;  // counted in the totals
  if (!o.ok) {
    // Splits the stored text again: "cannot be read: No such file" becomes the what and the reason
    // of one stderr line.
    PrintFileError(file, WhatOf(o.error), ReasonOf(o.error));
    return;
  }
  if (Quiet()) return;
  std::printf("%s: %s -> %s%s%s", file.c_str(), DescribeImage(o.before).c_str(),
              dry_run ? "would be " : "", DescribeImage(o.after).c_str(),
              o.after.format.empty() ? "" : (" " + o.after.format).c_str());
  // A dry run's target lies in the scratch folder, which is removed at the end, so it is not
  // named.
  if (!dry_run && o.target != file) std::printf(" in '%s'", o.target.c_str());
  for (std::size_t i = 0; i < o.notes.size(); ++i)
    std::printf("%s%s", i ? ", " : "; ", o.notes[i].c_str());
  std::putchar('\n');
}

// Views into `file` and the outcome's error: valid while both are.
JsonErrorFields ErrorOf(const std::string& file, const Outcome& o) {
  // Cut as views on purpose: WhatOf and ReasonOf return new strings, which would be gone before
  // the caller reads the fields.
  const std::string_view error = o.error;
  const std::size_t colon = error.find(": ");
  const int code = InterruptExitCode(kExitFailure);
  if (colon == std::string_view::npos) return {"optimize", file, error, "", code};
  return {"optimize", file, error.substr(0, colon), error.substr(colon + 2), code};
}

void WriteJson(const OptimizeOptions& options, const std::vector<Outcome>& outcomes) {
  JsonWriter json(stdout);
  BeginJsonDocument(json);
  json.Key("dry_run");
  json.Bool(options.dry_run);
  json.Key("files");
  json.BeginArray();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& o = outcomes[i];
    json.BeginObject();
    json.Key("path");
    json.String(options.files[i]);
    json.Key("ok");
    json.Bool(o.ok);
    json.Key("error");
    if (o.ok)
      json.Null();
    else
      WriteErrorObject(json, ErrorOf(options.files[i], o));
    json.Key("written");
    // A dry run did write its scratch copy, but reports null because nothing the user can keep was
    // written.
    if (o.ok && !options.dry_run)
      json.String(o.target);
    else
      json.Null();
    for (const bool after : {false, true}) {
      const ImageFigures& f = after ? o.after : o.before;
      json.Key(after ? "after" : "before");
      json.BeginObject();
      json.Key("width");
      json.Integer(f.width);
      json.Key("height");
      json.Integer(f.height);
      json.Key("bytes");
      json.Integer(f.bytes);
      json.Key("format");
      json.String(f.format);
      json.EndObject();
    }
    json.Key("notes");
    json.BeginArray();
    for (const auto& note : o.notes) json.String(note);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.Key("error");  // the first file that failed
  // Images not begun carry an error too, so after an interrupt this may find one of them.
  const auto failed = std::find_if(outcomes.begin(), outcomes.end(),
                                   [](const Outcome& o) { return !o.ok && !o.error.empty(); });
  const std::string by = InterruptedBy();
  // Reached when a signal was caught but every image still finished well: no file has an error, so
  // the interrupt itself is reported.
  if (failed == outcomes.end() && !by.empty())
    WriteErrorObject(json, {"optimize", "", "stopped", by, InterruptExitCode(kExitFailure)});
  else if (failed == outcomes.end())
    json.Null();
  else
    WriteErrorObject(json, ErrorOf(options.files[failed - outcomes.begin()], *failed));
  json.EndObject();
  json.Finish();
}

// The place each input is reduced at, or why it is refused; empty targets are refused.
std::vector<std::string> Targets(const OptimizeOptions& options, const std::string& scratch,
                                 const TexturePerfectParam& param, std::vector<Outcome>* outcomes) {
  std::vector<std::string> targets(options.files.size());
  std::set<std::string> names;
  // An empty folder means in place. A dry run always has a scratch folder here, since RunOptimize
  // stops when none could be made.
  const std::string& folder = options.dry_run ? scratch : options.output;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const std::string& file = options.files[i];
    Outcome& o = (*outcomes)[i];
    // The checks below run only while `error` is empty, so the first reason found is the one
    // reported.
    if (const std::string problem = InputProblem(file); !problem.empty())
      o.error = std::string(kCannotRead) + ": " + problem;
    // One small enough already is not written, so being read-only does not stop it.
    if (o.error.empty() && folder.empty() && !options.force && IsReadOnly(file) &&
        WouldRewrite(file, param))
      o.error = "is read-only: not replaced (use --force, or -o DIR for a copy)";
    const std::string name = fs::path(file).filename().string();
    // a/wall.png and b/wall.png would both become DIR/wall.png, and two threads could write it at
    // once; the first in the list keeps the name. An input refused earlier does not claim its
    // name, because the insert is then not evaluated.
    if (o.error.empty() && !folder.empty() && !names.insert(name).second)
      o.error = "not copied: another input has the same name '" + name + "' in the output folder";
    if (!o.error.empty()) {
      // Set before any thread starts: no worker handles a refused input, yet its line still has to
      // be printed in turn.
      o.done = true;
      continue;
    }
    targets[i] = folder.empty() ? file : folder + "/" + name;
    std::error_code ec;
    // Compares the files themselves, so a different spelling of the folder or a link to the image
    // is caught too. A target that does not exist yet gives false instead of throwing.
    if (!folder.empty() && fs::equivalent(file, targets[i], ec)) {
      // -o names the input's own folder: that is in place, and refused as such.
      o.error = "-o names the folder the image is in: leave -o out to replace it in place";
      o.done = true;
      // Clearing the target is what keeps the workers away; they do not look at `done`.
      targets[i].clear();
    }
  }
  return targets;
}

// The settings file's values, overridden by those on the command line.
TexturePerfectParam ParamFor(const OptimizeOptions& options) {
  // With all three values given, the settings file is not read, so it cannot cause a warning
  // either.
  if (options.mode && options.max_pixels && options.scale)
    return {*options.scale, *options.max_pixels, *options.mode};
  const texture::SettingsReading reading = texture::ReadTextureSettings();
  WarnOnSettingsFile("optimize", reading);
  TexturePerfectParam param = reading.param;
  if (options.mode) param.Mode = *options.mode;
  if (options.max_pixels) param.MaxPiex = *options.max_pixels;
  if (options.scale) param.Scale = *options.scale;
  // Checked after merging, so the values judged are those that will be used, whichever source they
  // came from.
  return UsableSettings("optimize", reading, param);
}

// False after saying why the output directory cannot be made.
bool MakeOutputDirectory(const OptimizeOptions& options) {
  // A dry run works in the scratch folder and leaves the output folder unmade.
  if (options.output.empty() || options.dry_run) return true;
  std::error_code ec;
  const fs::path absolute = fs::absolute(options.output, ec);
  std::string reason = ec.message();
  if (ec || !MakeFolders(absolute.string(), &reason)) {
    FailOnPath("optimize", options.output, "cannot be made the output directory", reason,
               options.json);
    return false;
  }
  return true;
}

// Works the files on `options.jobs` threads (this one among them) and prints their lines
// in input order, each as soon as it and all before it are done.
void OptimizeAll(const OptimizeOptions& options, const std::vector<std::string>& targets,
                 const TexturePerfectParam& param, std::vector<Outcome>* outcomes) {
  const std::size_t count = options.files.size();
  // Hands out the indexes without a lock. `printed` and the outcomes are instead guarded by
  // `print` while workers run.
  std::atomic<std::size_t> next{0};
  std::mutex print;
  std::size_t printed = 0;
  auto flush_in_order = [&] {
    // Stops at the first unfinished outcome. If file 2 finishes first, nothing is printed; file 0
    // then prints its own line, and file 1 prints 1 and 2 together.
    for (; printed < count && (*outcomes)[printed].done; ++printed) {
      const Outcome& o = (*outcomes)[printed];
      if (!o.ends_early.empty()) PrintPathWarning(options.files[printed], o.ends_early);
      if (!options.json) PrintLine(options.files[printed], o, options.dry_run);
    }
    std::fflush(stdout);
  };
  auto worker = [&] {
    // The increment returns the old value, so each index goes to exactly one worker, and a worker
    // ends at its first index past the list.
    for (std::size_t i; (i = next++) < count;) {
      if (targets[i].empty()) continue;  // refused
      // Once interrupted, no image begins; one being replaced is finished.
      Outcome o = Interrupts().Requested() ? NotBegun()
                                           : Optimize(options.files[i], targets[i],
                                                      targets[i] != options.files[i], param);
      // The image was worked without the lock. Storing the outcome needs it, because another
      // worker's flush may be reading this slot's `done`.
      std::lock_guard<std::mutex> lock(print);
      (*outcomes)[i] = std::move(o);
      flush_in_order();
    }
  };
  {
    // Prints refused inputs at the head of the list now, before the first image takes its time.
    std::lock_guard<std::mutex> lock(print);
    flush_in_order();
  }
  std::vector<std::thread> threads;
  // No more workers than files: 8 jobs for 3 files give 3 workers, which are 2 new threads and
  // this one.
  const std::size_t workers = std::min<std::size_t>(options.jobs, count);
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(worker);
  worker();
  // The workers hold references to this function's locals, so all of them have to end before it
  // returns.
  for (auto& t : threads) t.join();
  flush_in_order();
}

int RunOptimize(const OptimizeOptions& options) {
  const TexturePerfectParam param = ParamFor(options);
  if (!MakeOutputDirectory(options)) return kExitFailure;
  ScratchFolder scratch;
  if (options.dry_run && scratch.path().empty()) {
    const char* reason = "no scratch folder for the dry run in the temporary directory";
    return FailOnCommand("optimize", "dry run not begun", reason, options.json);
  }
  const std::size_t count = options.files.size();
  // Sized once, before any thread runs; growing it later would move the slots that workers write
  // to.
  std::vector<Outcome> outcomes(count);
  const std::vector<std::string> targets =
      Targets(options, options.dry_run ? scratch.path() : std::string(), param, &outcomes);
  OptimizeAll(options, targets, param, &outcomes);
  if (options.json) WriteJson(options, outcomes);
  std::size_t failed = 0, not_begun = 0, reduced = 0;
  for (const Outcome& o : outcomes) {
    // The three counts never overlap, and what remains was small enough: of 5 files with 2
    // reduced, 1 failed and 1 not begun, 5 - 1 - 1 - 2 leaves 1.
    failed += o.ok || o.not_begun ? 0 : 1;
    not_begun += o.not_begun ? 1 : 0;
    reduced += o.ok && o.reduced ? 1 : 0;
  }
  if (count > 1 && !Quiet() && !options.json) {
    std::printf("%zu %s, %zu already small enough, %zu failed", reduced,
                options.dry_run ? "would be reduced" : "reduced",
                count - failed - not_begun - reduced, failed);
    if (not_begun > 0) std::printf(", %zu not begun", not_begun);
    std::printf("\n");
  }
  // Images not begun make the run fail too, even when none of those worked on did.
  return failed == 0 && not_begun == 0 ? kExitOk : kExitFailure;
}

}  // namespace

void AddOptimizeCommand(CLI::App& app) {
  // The callback's copy keeps the options alive after this function returns, when parsing fills
  // them in.
  auto options = std::make_shared<OptimizeOptions>();
  CLI::App* sub = app.add_subcommand("optimize", "reduce texture images, in place or as copies");
  sub->footer(
      "Reduces each image: every pass scales both sides by X until width and height are both\n"
      "below N pixels. Modes: 1 nearest pixel, 2 area average (both keep the file's format,\n"
      "and an alpha channel in PNG and TIFF), 3 fast, 4 high-quality bicubic (both write JPEG\n"
      "data under the same name, colour only). Options missing from the command line come from the "
      "texture settings file (see\n"
      "'tavrin3d settings'). Without -o the files are replaced in place, read-only ones only\n"
      "with --force. Prints one line per file, in the order given; exits with 1 when one\n"
      "failed.");
  sub->add_option("image", options->files, "the image files")->required();
  sub->add_option("--mode", options->mode, "reduction mode, 1 to 4")
      ->check(CLI::Range(1, 4))
      ->type_name("N");
  sub->add_option("--max-pixels", options->max_pixels,
                  "reduce until both sides are below N pixels (N >= 1)")
      ->check(AtLeast(1))
      ->type_name("N");
  sub->add_option("--scale", options->scale, "factor of every pass, strictly between 0 and 1")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double x = 0;
            if (!CLI::detail::lexical_cast(text, x)) return "'" + text + "' is not a number";
            // CLI11 takes an empty string as accepted and any other as the error. Both bounds are
            // excluded: a factor of 1 would never shrink an image, and 0 would leave no pixels.
            return x > 0 && x < 1 ? std::string() : "Value " + text + " not in range (0, 1)";
          },
          "(0, 1)"))
      ->type_name("X");
  sub->add_option("-j,--jobs", options->jobs, "files worked on at once (default: one per core)")
      ->check(AtLeast(1))
      ->type_name("N");
  sub->add_option("-o,--output", options->output,
                  "write the reduced copies into DIR (made when missing); the originals stay")
      ->type_name("DIR");
  sub->add_flag("-n,--dry-run", options->dry_run,
                "print what each file would become; nothing is written");
  sub->add_flag("--json", options->json, "one JSON document instead of lines");
  sub->add_flag("-f,--force", options->force, "replace read-only files in place too");
  sub->callback([options] {
    // Installed only once this command runs, and before any file is touched; until then a signal
    // ends the process as usual.
    CatchInterrupts("optimize");
    SetExitCode(RunOptimize(*options));
  });
}

}  // namespace tavrin::tool
