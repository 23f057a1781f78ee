// SPDX-License-Identifier: MIT
// The index file (".pre"): a depth-first image of a scene tree.
//   u32 stamp 20120819 | u32 version 110 | node entry of the root
//   node      string Name ("<Empty>" for an empty name) | 4 bytes Attributes | u8 IsContainer
//             | u32 n, n x 200-byte RawRecords | u32 n, n x mesh | property | u32 n, n x node
//   mesh      u32 Reserved | u32 VertexBlockLimit | u32 TriangleBlockLimit
//             | u32 n, n x (u32 count, count x 8 f64: x y z nx ny nz u v)
//             | u32 n, n x (u32 count, count x 3 u32)
//   property  16-byte Id (u32, u16, u16, 8 bytes) | string Name | string TypeName
//             | u32 TypeCode | u32 n, n x (u32 size, bytes) | u32 n, n x property
#pragma once

#include <cstdint>
#include <string>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"

namespace tavrin {

inline constexpr std::uint32_t kIndexStamp = 20120819;
inline constexpr std::uint32_t kIndexVersion = 110;

bool WriteNodeEntry(CDataFile& file, const CSceneNode& node);
bool WriteMeshEntry(CDataFile& file, const CMeshPart& part);
bool WritePropertyEntry(CDataFile& file, const CNodeProperty& property);

// Opens `path` on `file` (create or truncate), writes the index of `root` and hands every
// byte to the system, so a full disk is reported here. The file stays open; destroying
// `file` closes it. False at the first failure.
bool WritePreFile(CDataFile& file, const std::u16string& path, const CSceneNode& root);

}  // namespace tavrin
