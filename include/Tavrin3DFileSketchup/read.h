// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "Tavrin3DFileSketchup/export.h"
#include "Tavrin3DFileSketchup/scene_tree.h"

// The parameter block of ReadSKPModFile: the scene file's path, then the node that
// receives the tree. The block belongs to the host.
struct ReadSKPModFileParam {
  std::u16string Path;
  CSceneNode Node;
};

// Reads the scene file at param->Path into param->Node (appending one transform node
// to its children). `param` points to a ReadSKPModFileParam. Returns false for a null
// pointer, a file that cannot be opened, or a header that is cut or rejected (version
// above 102, stamp other than 20140314). The file may be damaged or hostile: reading
// never crashes, never throws, and never allocates far beyond the file's size. Exported
// under its C++ name.
TAVRIN3D_API bool ReadSKPModFile(void* param);
