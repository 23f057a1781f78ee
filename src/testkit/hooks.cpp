// SPDX-License-Identifier: MIT
#include "testkit/hooks.h"

#include <utility>

#include "platform/guid/guid.h"
#include "texture/texture_settings.h"

namespace tavrin {

// Each setter overwrites an override held elsewhere and doesn't keep the value it replaces, so a
// test restores the default itself, by passing an empty or zero argument.
void platform::SetGuidSourceForTesting(std::function<TavrinGuid()> source) {
  GuidSourceOverride() = std::move(source);
}

void SetModelSourceForTesting(ModelSource source) { ModelSourceOverride() = std::move(source); }

void SetOutputLimitForTesting(std::uint64_t bytes) { OutputLimitOverride() = bytes; }

void texture::SetModuleFolderForTesting(std::u16string folder) {
  ModuleFolderOverride() = std::move(folder);
}

}  // namespace tavrin
