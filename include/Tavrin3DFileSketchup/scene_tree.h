// SPDX-License-Identifier: MIT
// The scene tree a host receives from ReadSKPModFile. Every record holds its members by
// value: no parent links, nothing shared, copying a node copies its whole subtree.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A GUID in its platform layout: a 32-bit number, two 16-bit numbers, eight bytes.
struct TavrinGuid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  // Written out rather than defaulted, so that hosts built as C++17 can use the headers.
  friend bool operator==(const TavrinGuid& a, const TavrinGuid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && a.Data4 == b.Data4;
  }
  friend bool operator!=(const TavrinGuid& a, const TavrinGuid& b) { return !(a == b); }
};

struct CMeshVertex {
  double x = 0, y = 0, z = 0;
  double nx = 0, ny = 0, nz = 1;  // a vertex never filled points up
  double u = 0, v = 0;
};

struct CMeshTriangle {
  std::uint32_t a = 0, b = 0, c = 0;
};

struct CMeshPart {
  static constexpr std::uint32_t kDefaultVertexBlockLimit = 0x20000;
  static constexpr std::uint32_t kDefaultTriangleBlockLimit = 0x40000;

  // Parallel lists: the indices of TriangleBlocks[k] are positions in VertexBlocks[k].
  std::vector<std::vector<CMeshVertex>> VertexBlocks;
  std::vector<std::vector<CMeshTriangle>> TriangleBlocks;
  std::uint32_t Reserved = 0;
  std::uint32_t VertexBlockLimit = kDefaultVertexBlockLimit;  // stored, not enforced
  std::uint32_t TriangleBlockLimit = kDefaultTriangleBlockLimit;
};

struct CNodeProperty {
  TavrinGuid Id;
  std::u16string Name;
  std::u16string TypeName;
  std::uint32_t TypeCode = 0;
  std::vector<std::vector<std::uint8_t>> Values;
  std::vector<CNodeProperty> Children;
};

struct CSceneNode {
  std::u16string Name;
  std::uint8_t IsContainer = 0;
  std::array<std::uint8_t, 4> Attributes{};
  std::vector<std::array<std::uint8_t, 200>> RawRecords;
  std::vector<CMeshPart> Meshes;
  CNodeProperty Property;
  std::vector<CSceneNode> Children;
};
