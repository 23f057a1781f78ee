// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands/temporary_conversion.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/text/utf.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "surface/output_folder.h"
#include "tools/tavrin3d/commands/make_folders.h"

namespace tavrin::tool {

TemporaryConversion::~TemporaryConversion() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool TemporaryConversion::Run(const std::string& model, platform::Cancellation cancel,
                              std::string* reason) {
  std::u16string temp;
  if (!surface::UserTempDirectory(&temp, reason)) return false;
  // A $TMPDIR that is missing is made, as convert makes it.
  const std::string parent = platform::PathToNative(temp);
  std::string problem;
  if (!MakeFolders(parent, &problem)) {
    *reason = "cannot make the temporary directory " + parent + ": " + problem;
    return false;
  }
  // mkdtemp makes it 0700 and unique, so no other run or user can meet it.
  std::string folder = parent + "/tavrin3d-export.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    *reason = "cannot make a temporary folder in " + parent + ": " + std::strerror(errno);
    return false;
  }
  folder_ = folder;
  // The library puts the output folder into $TMPDIR; this process converts nothing else.
  if (::setenv("TMPDIR", folder_.c_str(), 1) != 0) {
    *reason = std::string("cannot set TMPDIR: ") + std::strerror(errno);
    return false;
  }
  surface::ConversionOptions options;
  options.cancel = cancel;
  std::u16string output_folder;
  const bool ok = surface::ConvertModel(platform::PathFromNative(model), options, &output_folder);
  const surface::ConversionReport& report = surface::LastConversionReport();
  warnings_ = report.statistics.notes.warnings;
  if (!ok) {
    *reason = surface::LastError().empty() ? "the conversion failed" : surface::LastError();
    return false;
  }
  scene_file_ = report.scene_file;
  return true;
}

}  // namespace tavrin::tool
