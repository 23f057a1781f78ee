// SPDX-License-Identifier: MIT
// What a model file holds, judged from its first bytes, never from its name.
#pragma once

#include <string_view>

namespace tavrin::collada {

enum class ContentKind { kUnknown, kCollada, kArchive, kBinarySkp };

ContentKind SniffContent(std::string_view bytes);

}  // namespace tavrin::collada
