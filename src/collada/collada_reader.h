// SPDX-License-Identifier: MIT
// A COLLADA document parsed in place (the buffer is modified and must outlive the call).
#pragma once

#include <cstddef>
#include <string_view>

#include "collada/image_source.h"
#include "collada/loader.h"

namespace tavrin::collada {

// `images` may be null: textures then stay unresolved (with a warning each). `threads` and
// `cancel`: the load's (see LoadModelFile), at least 1 thread.
LoadResult ReadCollada(char* text, std::size_t size, ImageSource* images, unsigned threads,
                       model::Model* model, platform::Cancellation cancel = {});

// The XML error ReadCollada would report for a document that starts with `head` (the first
// bytes of a larger one), when `head` already shows it; an empty result otherwise. Lets a
// large file that is broken near its start be refused before the rest is read.
LoadResult FirstXmlError(std::string_view head);

}  // namespace tavrin::collada
