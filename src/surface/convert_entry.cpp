// SPDX-License-Identifier: MIT
// The two conversion entry points: output folder, scene file, read-back, index file.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <new>

#include "Tavrin3DFileSketchup/convert.h"
#include "fileio/data_file.h"
#include "fileio/index_file.h"
#include "platform/text/utf.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"
#include "skpimport/converter.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "surface/output_folder.h"

namespace tavrin {
namespace {

thread_local ConversionReport t_report;
ConversionStepHandler g_step_handler = nullptr;

void Step(const char* step) {
  if (g_step_handler) g_step_handler(step);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The scene file read back into a scene tree, and the tree written as the index file.
bool ReadBackAndIndex(const std::u16string& scene_path, const std::u16string& index_path) {
  auto step = std::chrono::steady_clock::now();
  CSceneNode root;
  CSceneFileReader reader;
  if (!reader.ReadSceneFile(scene_path, root)) {
    SetLastError("the scene file " + platform::ToUtf8(scene_path) + " could not be read back");
    return false;
  }
  t_report.read_back_seconds = SecondsSince(step);

  step = std::chrono::steady_clock::now();
  CDataFile index_file;
  const bool written = WritePreFile(index_file, index_path, root);
  // Buffered: a failed final flush is a failed index file too.
  const bool closed = index_file.Close();
  if (!written || !closed) {
    SetLastError("cannot write the index file " + platform::ToUtf8(index_path));
    return false;
  }
  t_report.index_seconds = SecondsSince(step);
  return true;
}

// Steps of one conversion, shared by both entry points; `hand_back` receives the output
// folder path before anything is made.
bool RunConversion(const std::u16string& model_path,
                   const std::function<void(const std::u16string&)>& hand_back) {
  t_report = ConversionReport{};
  ClearLastError();

  std::u16string temp_directory;
  std::string temp_problem;
  const bool temp_ok = UserTempDirectory(&temp_directory, &temp_problem);
  const std::u16string file_name = ModelFileName(model_path);
  const std::u16string output_folder = JoinPath(temp_directory, file_name);
  t_report.output_folder = output_folder;
  hand_back(output_folder);

  if (!temp_ok) {
    SetLastError(temp_problem);
    return false;
  }
  // The folder name comes from the caller; these would put the files outside it.
  if (file_name.empty() || file_name == u"." || file_name == u"..") {
    SetLastError("the model path " + platform::ToUtf8(model_path) + " names no file");
    return false;
  }

  // An existing folder is reused; one that cannot be made makes the scene file fail.
  ::mkdir(platform::PathToNative(output_folder).c_str(), 0777);
  const std::u16string scene_path = JoinPath(output_folder, file_name + u".mod");
  const std::u16string texture_folder = JoinPath(output_folder, u"Texture");
  const std::u16string index_path = JoinPath(output_folder, file_name + u".pre");
  t_report.scene_file = scene_path;
  t_report.index_file = index_path;

  const auto start = std::chrono::steady_clock::now();
  Step("loading the model and writing the scene file");
  CSkpConverter converter;
  const bool converted = converter.Convert(model_path, file_name, scene_path, texture_folder);
  t_report.statistics = converter.Statistics();
  t_report.load_seconds = converter.LoadSeconds();
  t_report.scene_seconds = SecondsSince(start) - t_report.load_seconds;
  if (!converted) {
    SetLastError(converter.FailureReason());
    return false;
  }

  // One pass over the scene file gives the index file without holding the whole tree;
  // a scene file that does not read whole goes the way of the tree, whose reading rules
  // cover damaged files.
  IndexStreamTimes times;
  Step("writing the index file");
  const IndexStreamResult streamed = StreamIndexFile(scene_path, index_path, &times);
  t_report.read_back_seconds = times.read_seconds;
  t_report.index_seconds = times.write_seconds;
  if (streamed == IndexStreamResult::kWriteFailed) {
    SetLastError("cannot write the index file " + platform::ToUtf8(index_path));
    return false;
  }
  if (streamed == IndexStreamResult::kNeedsTree) return ReadBackAndIndex(scene_path, index_path);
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

}  // namespace tavrin

extern "C" TAVRIN3D_API bool SaveSKPToMod(std::u16string modelPath, std::u16string* outputFolder) {
  return tavrin::Guarded([&] {
    if (!outputFolder) {
      tavrin::SetLastError("no place for the output folder path was given");
      return false;
    }
    return tavrin::RunConversion(modelPath,
                                 [&](const std::u16string& folder) { *outputFolder = folder; });
  });
}

extern "C" TAVRIN3D_API bool SaveSKPToMod_new(const char16_t* modelPath, char16_t* outputFolder) {
  return tavrin::Guarded([&] {
    if (!modelPath || !outputFolder) {
      tavrin::SetLastError("a null model path or output folder buffer was given");
      return false;
    }
    return tavrin::RunConversion(modelPath, [&](const std::u16string& folder) {
      std::memcpy(outputFolder, folder.c_str(), (folder.size() + 1) * sizeof(char16_t));
    });
  });
}
