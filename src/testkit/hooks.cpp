// SPDX-License-Identifier: MIT
#include "testkit/hooks.h"

#include <utility>

#include "platform/guid/guid.h"
#include "texture/texture_settings.h"

namespace tavrin::testkit {

void SetGuidSourceForTesting(std::function<TavrinGuid()> source) {
  platform::GuidSourceOverride() = std::move(source);
}

void SetModelSourceForTesting(skpimport::ModelSource source) {
  skpimport::ModelSourceOverride() = std::move(source);
}

void SetOutputLimitForTesting(std::uint64_t bytes) { skpimport::OutputLimitOverride() = bytes; }

void SetModuleFolderForTesting(std::u16string folder) {
  texture::ModuleFolderOverride() = std::move(folder);
}

}  // namespace tavrin::testkit
