// SPDX-License-Identifier: MIT
// A COLLADA document parsed in place (the buffer is modified and must outlive the call).
#pragma once

#include <cstddef>

#include "collada/image_source.h"
#include "collada/loader.h"

namespace tavrin::collada {

// `images` may be null: textures then stay unresolved (with a warning each). `threads` and
// `cancel`: the load's (see LoadModelFile), at least 1 thread.
LoadResult ReadCollada(char* text, std::size_t size, ImageSource* images, unsigned threads,
                       model::Model* model, platform::Cancellation cancel = {});

}  // namespace tavrin::collada
