// SPDX-License-Identifier: MIT
// The two conversion entry points: output folder, scene file, read-back, index file.
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/file/write_behind.h"
#include "platform/file/write_limits.h"
#include "platform/text/utf.h"
#include "scene/index_stream.h"
#include "skpimport/converter.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "surface/output_folder.h"
#include "surface/output_names.h"
#include "surface/staged_output.h"
#include "texture/texture_settings.h"

namespace tavrin::surface {
namespace {

thread_local ConversionReport t_report;
ConversionStepHandler g_step_handler = nullptr;

void Step(const char* step) {
  if (g_step_handler) g_step_handler(step);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The index file's writer, on a thread that follows the scene file as it is written. It
// ends before the staged files can go: once the scene file is complete (or abandoned) the
// walk reaches the file's end and stops.
class IndexFollower {
 public:
  // `threads`: the conversion's (with 1, nothing follows the writer).
  IndexFollower(const std::u16string& scene_path, const std::u16string& index_path,
                unsigned threads, scene::ReadBackFacts* facts)
      : scene_path_(scene_path), stream_(index_path, facts), threads_(threads) {}
  // Once the model is loaded and the scene file is about to be written: started earlier,
  // the thread would only look for the file again and again while the model loads.
  // `expected_bytes`: of both files, as estimated.
  void Start(std::uint64_t expected_bytes) {
    if (started_) return;
    started_ = true;
    // A conversion with one thread to itself reads its scene file back once it is written.
    if (threads_ <= 1) return;
    // The walk takes the scene file's bytes from its writer's buffers: the file itself
    // need not stay in memory, and is read again only for what the writer changed last.
    growth_.AcceptBuffers();
    // The index file's entries get a thread of their own where its writes will wait for
    // the disk (past the first 512 MiB, which the index file, usually the larger, passes
    // when both files pass twice that), so that the walk reads on meanwhile. Below, the
    // hand-over costs more than it saves.
    if (expected_bytes / 2 > platform::DirectWritesFrom()) entries_ = scene::EntryThread::kOwn;
    try {
      thread_ = std::thread([this] { Walk(); });
    } catch (const std::system_error&) {
      // No thread to be had: the walk reads the complete file in Finish.
      growth_.ReaderDone();
    }
  }
  // What the scene file's writer hands its buffers to.
  platform::FileGrowth* Growth() { return &growth_; }
  ~IndexFollower() { Join(); }
  IndexFollower(const IndexFollower&) = delete;
  IndexFollower& operator=(const IndexFollower&) = delete;

  // The scene file is closed, or will not be written.
  void WriterDone() { growth_.Finish(); }
  // After WriterDone: the walk's end and the index file's GUIDs, taken on this thread
  // after the scene file's, as if the file had been read back after it was complete.
  scene::IndexStreamResult Finish(scene::IndexStreamTimes* times) {
    const bool followed = thread_.joinable();
    Join();
    if (!followed) Walk();
    if (walk_threw_) return scene::IndexStreamResult::kWriteFailed;
    return stream_.Finish(times);
  }

 private:
  void Join() {
    growth_.Finish();
    if (thread_.joinable()) thread_.join();
  }

  void Walk() {
    try {
      stream_.Walk(scene_path_, growth_, entries_);
    } catch (...) {
      walk_threw_ = true;
    }
  }

  const std::u16string scene_path_;
  platform::FileGrowth growth_;
  scene::FollowingIndexStream stream_;
  const unsigned threads_;
  scene::EntryThread entries_ = scene::EntryThread::kWalks;
  bool walk_threw_ = false;
  bool started_ = false;
  std::thread thread_;
};

// Where one conversion writes: the output folder and the files' final places in it.
struct OutputPaths {
  std::u16string file_name;  // the model's (F)
  std::u16string folder;
  std::u16string scene_name, index_name;
  std::u16string scene_path, index_path, texture_folder;
};

// The output folder of a model: named after its file name, in the user's temporary
// directory. Its path goes to `hand_back` (and the report) before anything is checked.
bool ChooseOutputFolder(const std::u16string& model_path, const ConversionOptions& options,
                        const std::function<void(const std::u16string&)>& hand_back,
                        OutputPaths* paths) {
  std::u16string temp_directory = options.output_directory;
  std::string temp_problem;
  const bool temp_ok = temp_directory.empty() ? UserTempDirectory(&temp_directory, &temp_problem)
                                              : CheckSharedDirectory(temp_directory, &temp_problem);
  const std::u16string file_name = ModelFileName(model_path);
  paths->file_name = file_name;
  paths->folder = JoinPath(temp_directory, file_name);
  t_report.output_folder = paths->folder;
  hand_back(paths->folder);
  if (!temp_ok) {
    SetLastError(temp_problem);
    return false;
  }
  // The folder name comes from the caller; these would put the files outside it.
  if (file_name.empty() || file_name == u"." || file_name == u"..") {
    SetLastError("the model path " + platform::ToUtf8(model_path) + " names no file");
    return false;
  }
  paths->scene_name = file_name + u".mod";
  paths->index_name = file_name + u".pre";
  paths->scene_path = JoinPath(paths->folder, paths->scene_name);
  paths->index_path = JoinPath(paths->folder, paths->index_name);
  paths->texture_folder = JoinPath(paths->folder, u"Texture");
  std::string problem;
  if (!CheckNamesFit(temp_directory,
                     {{file_name, "the output folder"},
                      {paths->scene_name, "the scene file"},
                      {paths->index_name, "the index file"}},
                     &problem)) {
    SetLastError(problem);
    return false;
  }
  return true;
}

// Loads the model and writes the scene file and the textures into the staged output, the
// index file's writer following the scene file.
bool WriteSceneFile(const std::u16string& model_path, const ConversionOptions& options,
                    const OutputPaths& paths, const StagedOutput& output, IndexFollower& follower) {
  const auto start = std::chrono::steady_clock::now();
  Step("loading the model and writing the scene file");
  skpimport::CSkpConverter converter(options.threads);
  skpimport::CSkpConverter::Target target;
  target.scene_path = output.StagedScene();
  target.texture_folder = output.StagedTextures();
  target.named_texture_folder = paths.texture_folder;
  target.scene_reader = follower.Growth();
  target.cancel = options.cancel;
  target.back_materials =
      options.back_materials ? *options.back_materials : texture::ReadBackMaterialsSetting();
  // Asked once the model is loaded, before the scene file is made.
  target.check_room = [&](std::uint64_t bytes, std::string* reason) {
    follower.Start(bytes);
    t_report.expected_output_bytes = bytes;
    return CheckRoomForOutput(paths.folder, bytes, reason);
  };
  const bool converted = converter.Convert(model_path, paths.file_name, target);
  follower.WriterDone();
  t_report.statistics = converter.Statistics();
  t_report.load_seconds = converter.LoadSeconds();
  t_report.scene_seconds = SecondsSince(start) - t_report.load_seconds;
  t_report.scene_write_seconds = converter.SceneWriteSeconds();
  if (!converted) SetLastError(converter.FailureReason());
  return converted;
}

// Why the scene file as the index walk read it back cannot be moved into place; empty
// when it can. The walk must reach the file's last byte (the file's own size) with the
// nodes its header counts (read from the file), or something else wrote into it.
std::string ReadBackProblem(scene::IndexStreamResult streamed, const scene::ReadBackFacts& facts,
                            const OutputPaths& paths, const std::u16string& staged_index) {
  // The index writer keeps no reason of its own: the system is asked again.
  if (streamed == scene::IndexStreamResult::kWriteFailed)
    return "cannot write the index file " + platform::ToUtf8(paths.index_path) + ": " +
           platform::WhyWritesFail(staged_index);
  const std::string scene_text = "the scene file " + platform::ToUtf8(paths.scene_path);
  if (streamed == scene::IndexStreamResult::kNeedsTree)
    return scene_text + " does not read back whole (" + facts.failure + ")";
  if (facts.bytes_left != 0)
    return scene_text + " holds " + std::to_string(facts.bytes_left) +
           " bytes after its last record";
  if (facts.nodes_read != facts.header_nodes)
    return scene_text + " counts " + std::to_string(facts.header_nodes) +
           " nodes in its header but holds " + std::to_string(facts.nodes_read);
  return {};
}

// Finishes the index file and checks what its walk read back.
bool FinishIndexFile(IndexFollower& follower, const scene::ReadBackFacts& facts,
                     const OutputPaths& paths, const std::u16string& staged_index) {
  Step("writing the index file");
  scene::IndexStreamTimes times;
  const scene::IndexStreamResult streamed = follower.Finish(&times);
  t_report.read_back_seconds = times.read_seconds;
  t_report.index_seconds = times.write_seconds;
  t_report.index_write_seconds = times.system_write_seconds;
  const std::string problem = ReadBackProblem(streamed, facts, paths, staged_index);
  if (!problem.empty()) SetLastError(problem);
  return problem.empty();
}

// True, with the reason, once the caller asked the conversion to stop.
bool Stopped(const ConversionOptions& options) {
  if (!options.cancel.Requested()) return false;
  SetLastError(platform::kInterruptedReason);
  return true;
}

// Steps of one conversion, shared by the entry points; `hand_back` receives the output
// folder path before anything is made.
bool RunConversion(const std::u16string& model_path, const ConversionOptions& options,
                   const std::function<void(const std::u16string&)>& hand_back) {
  t_report = ConversionReport{};
  ClearLastError();
  OutputPaths paths;
  if (!ChooseOutputFolder(model_path, options, hand_back, &paths)) return false;
  if (Stopped(options)) return false;
  // The folder is the user's own and locked until the new output is in place (or the
  // staged files are gone again).
  StagedOutput output;
  std::string problem;
  if (!output.Open(paths.folder, &problem) ||
      (options.on_taken && !options.on_taken(paths.folder, &problem))) {
    SetLastError(problem);
    return false;
  }
  t_report.scene_file = paths.scene_path;
  t_report.index_file = paths.index_path;
  // One pass over the scene file gives the index file without holding the whole tree; it
  // follows the scene file's writer on a thread of its own, taking the bytes from the
  // writer's buffers.
  scene::ReadBackFacts facts;
  IndexFollower follower(output.StagedScene(), output.StagedIndex(), options.threads.threads,
                         &facts);
  if (!WriteSceneFile(model_path, options, paths, output, follower)) return false;
  if (!FinishIndexFile(follower, facts, paths, output.StagedIndex())) return false;
  if (Stopped(options)) return false;
  if (!output.Commit(paths.scene_name, paths.index_name, &problem) ||
      (options.on_committed && !options.on_committed(paths.folder, &problem))) {
    SetLastError(problem);
    return false;
  }
  return true;
}

bool Guarded(const std::function<bool()>& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError("out of memory");
  } catch (...) {
    SetLastError("the conversion failed unexpectedly");
  }
  return false;
}

}  // namespace

const ConversionReport& LastConversionReport() { return t_report; }
void SetConversionStepHandler(ConversionStepHandler handler) { g_step_handler = handler; }

bool ConvertModel(const std::u16string& model_path, const ConversionOptions& options,
                  std::u16string* output_folder) {
  return Guarded([&] {
    if (!output_folder) {
      SetLastError("no place for the output folder path was given");
      return false;
    }
    return RunConversion(model_path, options,
                         [&](const std::u16string& folder) { *output_folder = folder; });
  });
}

}  // namespace tavrin::surface

extern "C" TAVRIN3D_API bool SaveSKPToMod(std::u16string modelPath, std::u16string* outputFolder) {
  return tavrin::surface::ConvertModel(modelPath, tavrin::surface::ConversionOptions(),
                                       outputFolder);
}

extern "C" TAVRIN3D_API bool SaveSKPToMod_new(const char16_t* modelPath, char16_t* outputFolder) {
  return tavrin::surface::Guarded([&] {
    if (!modelPath || !outputFolder) {
      tavrin::surface::SetLastError("a null model path or output folder buffer was given");
      return false;
    }
    return tavrin::surface::RunConversion(
        modelPath, tavrin::surface::ConversionOptions(), [&](const std::u16string& folder) {
          std::memcpy(outputFolder, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
        });
  });
}
