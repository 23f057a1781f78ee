// SPDX-License-Identifier: MIT
// The records of the scene file (".mod"): writers used by the conversion and decoders used
// by the parser (scene_parser.h), so both sides share one definition of the bytes.
// Layout, all little-endian, no padding:
//   header   u32 version (102) | u32 stamp (20140314) | 3 x f64 base point | u32 node count
//            | string model name | transform block (the root, identity)
//   NODE     string name | face block | group block | instance block
//   faces    u32 F | F x (material block front, material block back, u32 V, u32 T,
//            V x vertex record (80 bytes), T x triangle record (24 bytes))
//   material u8 has material; when 1: i64 id | string name | 4 x f32 rgba | u8 has texture
//            | [texture block] | f32 opacity
//   texture  string file name | string image path | f32 s scale | f32 t scale | f32 w | f32 h
//   groups   u32 G | G x (transform block, NODE)
//   instances u32 I | I x (u8 skipped; when 0: u8 has transform | [transform block] | NODE)
//   transform 16 x f64, row-major m[r][c] at (4r + c) * 8
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "platform/geometry/matrix3d.h"

// Working records of one face side's material, as the conversion writes it. Internal:
// the host's tree keeps only the material's name.
struct CTextureRecord {
  std::u16string FileName;
  std::u16string ImagePath;
  float ScaleS = 0, ScaleT = 0;
  float Width = 0, Height = 0;
};

struct CMaterialRecord {
  std::int64_t MaterialId = 0;
  std::u16string Name;
  std::array<float, 4> Color{};  // red, green, blue, alpha in 0..1
  float Opacity = 1.0f;
  std::vector<CTextureRecord> Textures;  // at most one entry
};

namespace tavrin::fileio {

// --- the format's numbers and the reading limits, in one place ---

inline constexpr std::uint32_t kFormatVersion = 102;  // the highest version read
inline constexpr std::uint32_t kFormatStamp = 20140314;
inline constexpr std::uint32_t kTransformBlockSize = 128;
inline constexpr std::uint32_t kVertexRecordSize = 80;
inline constexpr std::uint32_t kTriangleRecordSize = 24;
// The name a side without material is read as.
inline constexpr char16_t kDefaultMaterialName[] = u"Default";

// The fewest bytes each kind of entry can take, so that a count can be checked against
// the bytes left before anything is allocated for it.
inline constexpr std::uint64_t kMinStringSize = 5;  // flag and length, empty payload
inline constexpr std::uint64_t kMinNodeSize = kMinStringSize + 3 * 4;  // name, three counts
inline constexpr std::uint64_t kMinFaceSize = 1 + 1 + 4 + 4;           // two bare materials, V, T
inline constexpr std::uint64_t kMinGroupEntrySize = kTransformBlockSize + kMinNodeSize;
inline constexpr std::uint64_t kMinInstanceEntrySize = 1;  // a skipped entry

// Reading limits (the format has none): how deep NODE records may nest, so that the stack
// stays bounded, and how many groups the counts of one file may promise, all together,
// beyond those its size can hold.
inline constexpr int kMaxNodeDepth = 1000;
inline constexpr std::uint64_t kMaxUnreadGroups = 1 << 12;

struct VertexRecord {
  double x = 0, y = 0, z = 0;
  double front_u = 0, front_v = 0;
  double back_u = 0, back_v = 0;
  double nx = 0, ny = 0, nz = 0;
};

struct TriangleRecord {
  std::uint32_t front[3] = {0, 0, 0};
  std::uint32_t back[3] = {0, 0, 0};
};

// The records' members are laid out exactly like their bytes in the file, so lists of
// them are written and read as blocks.
static_assert(sizeof(VertexRecord) == kVertexRecordSize);
static_assert(sizeof(TriangleRecord) == kTriangleRecordSize);

// --- writers: each returns false when a write failed ---

bool WriteVersionAndStamp(CDataFile& file);  // version 102, stamp 20140314
bool WriteBasePoint(CDataFile& file, double x, double y, double z);
bool WriteTransformBlock(CDataFile& file, const platform::Matrix3d& m);
// Face, group and instance counts, and the node count of the header.
bool WriteCount(CDataFile& file, std::uint32_t count);
bool WriteVertexRecord(CDataFile& file, const VertexRecord& v);
// Writes a, b, c for the front and the same a, b, c for the back.
bool WriteTriangleRecord(CDataFile& file, std::uint32_t a, std::uint32_t b, std::uint32_t c);
bool WriteTriangleRecord(CDataFile& file, const TriangleRecord& t);
// `count` records in one block write each.
bool WriteVertexRecords(CDataFile& file, const VertexRecord* records, std::uint32_t count);
bool WriteTriangleRecords(CDataFile& file, const TriangleRecord* records, std::uint32_t count);

// A material block, piece by piece as the converter learns the values ...
bool WriteHasMaterial(CDataFile& file, bool has_material);
bool WriteMaterialIdAndName(CDataFile& file, std::int64_t id, const std::u16string& name);
bool WriteMaterialColor(CDataFile& file, const std::array<float, 4>& rgba);
bool WriteHasTexture(CDataFile& file, bool has_texture);
bool WriteTextureBlock(CDataFile& file, const CTextureRecord& texture);
bool WriteOpacity(CDataFile& file, float opacity);
// ... or whole (null: the side has no material).
bool WriteMaterialBlock(CDataFile& file, const CMaterialRecord* material);

bool WriteInstanceSkipped(CDataFile& file, bool skipped);
bool WriteInstanceHasTransform(CDataFile& file, bool has_transform);

// --- record decoders for the parser (fileio/scene_parser.h), which owns every reading
// rule; each returns false when the file holds fewer bytes than the records ---

bool ReadTransformBlock(CDataFile& file, platform::Matrix3d* m);
// Bulk forms for the reader: `count` vertex records become a front vertex (the front
// u, v) and a back vertex (the back u, v), appended to the two lists; `count` triangle
// records give the front and the back index triples. False when the file holds fewer
// than `count` records; the lists may then hold part of them.
bool ReadVertexRecords(CDataFile& file, std::uint32_t count, std::vector<CMeshVertex>* front,
                       std::vector<CMeshVertex>* back);
bool ReadTriangleRecords(CDataFile& file, std::uint32_t count, std::vector<CMeshTriangle>* front,
                         std::vector<CMeshTriangle>* back);

// The same split of records already in memory, into the bytes of CMeshVertex and
// CMeshTriangle lists (which need no alignment): `count` records at `records` give
// `count` front entries at `front` and as many back entries at `back`.
void SplitVertexRecords(const std::uint8_t* records, std::size_t count, std::uint8_t* front,
                        std::uint8_t* back);
void SplitTriangleRecords(const std::uint8_t* records, std::size_t count, std::uint8_t* front,
                          std::uint8_t* back);

}  // namespace tavrin::fileio
