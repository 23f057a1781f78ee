// SPDX-License-Identifier: MIT
// Placeholder until the COLLADA and archive readers land: every file is refused.
#include "platform/slapi/loader/loader.h"

namespace tavrin::slapi {

LoadResult LoadModelFile(const std::u16string&, Model*) {
  return {LoadStatus::kUnsupportedFormat, "no model reader in this build yet"};
}

LoadResult LoadModelBuffer(const void*, std::size_t, Model*) {
  return {LoadStatus::kUnsupportedFormat, "no model reader in this build yet"};
}

}  // namespace tavrin::slapi
