// SPDX-License-Identifier: MIT
// A whole conversion on untrusted bytes: the bytes are loaded as a model (COLLADA text or
// a KMZ/zip archive) in place of the model file, then converted into a private temporary
// directory: scene file (with or without back materials), texture export and reduction,
// read-back, index file.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Tavrin3DFileSketchup/convert.h"
#include "fuzz/fuzz_file.h"
#include "skpimport/converter.h"
#include "slapi/slapi.h"
#include "surface/conversion_report.h"
#include "testkit/hooks.h"

namespace {

const std::string& PrivateTemp() {
  static const std::string dir = [] {
    const char* parent = ::getenv("TMPDIR");
    std::string name =
        std::string(parent && parent[0] == '/' ? parent : "/tmp") + "/tavrin3d-convert-fuzz.XXXXXX";
    if (!::mkdtemp(name.data())) std::abort();
    return name;
  }();
  return dir;
}

}  // namespace

extern "C" int TAVRIN3D_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  // $TMPDIR and the model source are the process's: set for the call, then put back, so
  // the replay test leaves its neighbours as they were.
  std::optional<std::string> old_temp;
  if (const char* old = ::getenv("TMPDIR")) old_temp = old;
  ::setenv("TMPDIR", PrivateTemp().c_str(), 1);
  tavrin::testkit::SetModelSourceForTesting([data, size](const std::u16string&, SUModelRef* model) {
    return SUModelCreateFromBuffer(model, data, size);
  });
  // Half the inputs, by their length, take the back materials' way through the writer.
  tavrin::surface::ConversionOptions options;
  options.back_materials = size % 2 == 1;
  std::u16string folder;
  tavrin::surface::ConvertModel(u"/fuzz/model.dae", options, &folder);
  tavrin::testkit::SetModelSourceForTesting(nullptr);
  if (old_temp) {
    ::setenv("TMPDIR", old_temp->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  return 0;
}
