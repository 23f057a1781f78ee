// SPDX-License-Identifier: MIT
// Helpers over the scene tree records (Tavrin3DFileSketchup/scene_tree.h).
#pragma once

#include <string>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "platform/geometry/matrix3d.h"

namespace tavrin::scene {

inline constexpr std::uint32_t kTransformTypeCode = 100;
inline constexpr char16_t kTransformTypeName[] = u"Transform16";

// The containers the scene file reader shapes a tree with (scene_file_reader.h).
inline constexpr char16_t kComponentRootName[] = u"SKPSUComponentRoot";
inline constexpr char16_t kFrontName[] = u"Front";
inline constexpr char16_t kBackName[] = u"Back";
inline constexpr char16_t kGroupContainerName[] = u"ChildNode";

// The 38-character registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case,
// Data1, Data2, Data3, then Data4 as two and six bytes.
std::u16string GuidToString(const TavrinGuid& guid);

// Turns a freshly constructed node into a transform node for `m`: a fresh name
// "Transform16_{GUID}", another fresh GUID as the property's id, type "Transform16" with
// code 100 and one 128-byte value holding m row by row. Always true.
bool MakeTransformNode(CSceneNode& node, const platform::Matrix3d& m);
// The same with the two GUIDs given: the name's, then the property's.
bool MakeTransformNode(CSceneNode& node, const platform::Matrix3d& m, const TavrinGuid& name_guid,
                       const TavrinGuid& id);

}  // namespace tavrin::scene
