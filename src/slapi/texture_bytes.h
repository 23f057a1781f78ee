// SPDX-License-Identifier: MIT
// The bytes a texture's image file holds, for writers that put the file in place
// themselves (the conversion writes its images into a staged folder, on its workers).
#pragma once

#include <string_view>

#include "model/model.h"
#include "slapi/slapi.h"

namespace tavrin::slapi {

// What SUTextureWriteToFile writes to `target`: the image's own bytes (shared, not copied)
// when the target asks for its format, re-encoded otherwise. SU_OK, or the result that
// SUTextureWriteToFile would return for this texture and target.
SUResult TextureFileBytes(SUTextureRef texture, std::u16string_view target,
                          model::SharedBytes* bytes);

}  // namespace tavrin::slapi
