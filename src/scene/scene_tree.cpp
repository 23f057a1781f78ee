// SPDX-License-Identifier: MIT
#include "scene/scene_tree.h"

#include <cstdio>
#include <cstring>

#include "platform/guid/guid.h"

namespace tavrin::scene {

std::u16string GuidToString(const TavrinGuid& g) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::u16string(text, text + 38);
}

bool MakeTransformNode(CSceneNode& node, const platform::Matrix3d& m) {
  const TavrinGuid name_guid = platform::NewGuid();
  const TavrinGuid id = platform::NewGuid();
  return MakeTransformNode(node, m, name_guid, id);
}

bool MakeTransformNode(CSceneNode& node, const platform::Matrix3d& m, const TavrinGuid& name_guid,
                       const TavrinGuid& id) {
  node.Name = kTransformTypeName;
  node.Name += u'_';
  node.Name += GuidToString(name_guid);
  node.Property.Id = id;
  node.Property.TypeCode = kTransformTypeCode;
  node.Property.TypeName = kTransformTypeName;
  node.Property.Name = kTransformTypeName;
  const std::array<double, 16> values = m.RowMajor();
  auto& block = node.Property.Values.emplace_back(sizeof values);
  std::memcpy(block.data(), values.data(), sizeof values);
  return true;
}

}  // namespace tavrin::scene
