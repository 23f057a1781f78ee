// SPDX-License-Identifier: MIT
// The two forms of `tavrin3d inspect`'s report.
#pragma once

#include <cstdio>

#include "model/model.h"
#include "tools/tavrin3d/report/inspect_model.h"
#include "tools/tavrin3d/report/texture_rows.h"

namespace tavrin::tool {

void PrintText(const char* path, const model::Model& model, const ModelFigures& figures,
               const std::vector<TextureRow>& rows, std::FILE* out);
// Top level: triangles, faces, groups, instances, definitions, materials, textures (over the
// model as placed) and box {min, max}; then detail.
void PrintJson(const char* path, const model::Model& model, const ModelFigures& figures,
               const std::vector<TextureRow>& rows, std::FILE* out);

}  // namespace tavrin::tool
