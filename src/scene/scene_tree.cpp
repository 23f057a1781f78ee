// SPDX-License-Identifier: MIT
#include "scene/scene_tree.h"

#include <cstdint>
#include <cstring>

#include "platform/guid/guid.h"

namespace tavrin::scene {

namespace {

// Appends `value` as `digits` upper-case hex digits, the most significant first.
char16_t* PutHex(char16_t* out, std::uint32_t value, int digits) {
  constexpr char16_t kHex[] = u"0123456789ABCDEF";
  // Value 0x2F with two digits gives "2" (shift by 4), then "F" (shift by 0); bits above the asked
  // digits are dropped.
  for (int k = digits - 1; k >= 0; --k) *out++ = kHex[(value >> (4 * k)) & 0xF];
  return out;
}

}  // namespace

// Digit by digit rather than through printf: every node of a conversion names one.
std::u16string GuidToString(const TavrinGuid& g) {
  // The text starts as all dashes, so the separators need no writing: each step of one extra place
  // below passes over a dash, at indices 9, 14, 19 and 24.
  std::u16string text(38, u'-');
  char16_t* out = text.data();
  *out++ = u'{';
  out = PutHex(out, g.Data1, 8) + 1;
  out = PutHex(out, g.Data2, 4) + 1;
  out = PutHex(out, g.Data3, 4) + 1;
  for (int k = 0; k < 8; ++k) {
    out = PutHex(out, g.Data4[k], 2);
    // Data4 is split after its second byte; the other six give twelve digits and leave the brace
    // at index 37.
    if (k == 1) ++out;
  }
  *out = u'}';
  return text;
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
  // Appends rather than replaces, so a node passed in twice would hold two matrices; 16 doubles
  // make the 128 bytes.
  auto& block = node.Property.Values.emplace_back(sizeof values);
  std::memcpy(block.data(), values.data(), sizeof values);
  return true;
}

}  // namespace tavrin::scene
