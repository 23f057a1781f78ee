// SPDX-License-Identifier: MIT
#include "fileio/scene_records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tavrin::fileio {
namespace {

// Records are converted in batches through a stack buffer: one copy out of the file's
// buffer, no allocation. The buffer is raw bytes, so nothing is zeroed per call.
constexpr std::uint32_t kBatch = 256;

// The lists' entries are the bytes the splits write.
static_assert(sizeof(CMeshVertex) == 64 && offsetof(CMeshVertex, nx) == 24 &&
              offsetof(CMeshVertex, u) == 48);
static_assert(sizeof(CMeshTriangle) == 12);
// SplitVertexRecords copies by literal offsets 24, 40 and 56. If a field of VertexRecord moved,
// the build stops here instead of normals and texture coordinates trading places.
static_assert(offsetof(VertexRecord, front_u) == 24 && offsetof(VertexRecord, back_u) == 40 &&
              offsetof(VertexRecord, nx) == 56);
static_assert(offsetof(TriangleRecord, back) == 12);

// Reads `count` records into the room after the lists' entries, split in batches.
template <typename Entry, typename Split>
bool ReadSplit(CDataFile& file, std::uint32_t count, std::size_t record_size, Split split,
               std::vector<Entry>* front, std::vector<Entry>* back) {
  // Sized for vertex records; the smaller triangle records share it, so `record_size` must not
  // exceed kVertexRecordSize.
  alignas(8) unsigned char copy[kBatch * kVertexRecordSize];
  // A count of 600 runs as batches of 256, 256 and 88; a count of 0 reads nothing and succeeds.
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(count - done, kBatch);
    // Straight from the file's buffer when the records lie there in one piece.
    const unsigned char* batch = file.Fetch(n * record_size);
    if (batch) {
      // Fetch leaves the position where it is, so without this step the next batch would see the
      // same records again.
      file.Consume(n * record_size);
    } else {
      // On failure the batches converted earlier stay in the lists; ReadFace then ends the walk
      // without passing the face on.
      if (!file.ReadBuffer(copy, static_cast<std::uint32_t>(n * record_size))) return false;
      batch = copy;
    }
    // One index serves both lists, so they must be equally long on entry; ReadFace clears both
    // first.
    const std::size_t at = front->size();
    front->resize(at + n);
    back->resize(at + n);
    // The pointers are taken after the resizes, which may move the entries.
    split(batch, n, reinterpret_cast<std::uint8_t*>(front->data() + at),
          reinterpret_cast<std::uint8_t*>(back->data() + at));
    done += n;
  }
  return true;
}

}  // namespace

bool WriteVersionAndStamp(CDataFile& file) {
  return file.Write(kFormatVersion) && file.Write(kFormatStamp);
}

// These 24 bytes follow the version and stamp, so the node count starts at byte 32.
bool WriteBasePoint(CDataFile& file, double x, double y, double z) {
  return file.Write(x) && file.Write(y) && file.Write(z);
}

bool WriteTransformBlock(CDataFile& file, const platform::Matrix3d& m) {
  const std::array<double, 16> values = m.RowMajor();
  return file.WriteBuffer(values.data(), kTransformBlockSize);
}

// Where SceneParser reads the field with ReadCount, a value of 2147483648 or more turns negative
// and its loops see no entries.
bool WriteCount(CDataFile& file, std::uint32_t count) { return file.Write(count); }

// The struct's memory is the file's record, so a change to its fields changes the format.
bool WriteVertexRecord(CDataFile& file, const VertexRecord& v) {
  return file.WriteBuffer(&v, kVertexRecordSize);
}

// Both sides get the same corner order; a back side with its own order needs the TriangleRecord
// overload.
bool WriteTriangleRecord(CDataFile& file, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const TriangleRecord t{{a, b, c}, {a, b, c}};
  return WriteTriangleRecord(file, t);
}

bool WriteTriangleRecord(CDataFile& file, const TriangleRecord& t) {
  return file.WriteBuffer(&t, kTriangleRecordSize);
}

// Batches keep each byte count far below the u32 limit of WriteBuffer: 256 records of 80 bytes
// make 20480. After a failure, earlier batches may already be written.
bool WriteVertexRecords(CDataFile& file, const VertexRecord* records, std::uint32_t count) {
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(count - done, kBatch);
    if (!file.WriteBuffer(records + done, n * kVertexRecordSize)) return false;
    done += n;
  }
  return true;
}

bool WriteTriangleRecords(CDataFile& file, const TriangleRecord* records, std::uint32_t count) {
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(count - done, kBatch);
    if (!file.WriteBuffer(records + done, n * kTriangleRecordSize)) return false;
    done += n;
  }
  return true;
}

bool WriteHasMaterial(CDataFile& file, bool has_material) { return file.Write(has_material); }

// ReadMaterialName reads the fields in exactly this order, with no tags between them, so neither
// side can be reordered alone.
bool WriteMaterialIdAndName(CDataFile& file, std::int64_t id, const std::u16string& name) {
  return file.Write(id) && file.Write(name);
}

bool WriteMaterialColor(CDataFile& file, const std::array<float, 4>& rgba) {
  return file.Write(rgba[0]) && file.Write(rgba[1]) && file.Write(rgba[2]) && file.Write(rgba[3]);
}

bool WriteHasTexture(CDataFile& file, bool has_texture) { return file.Write(has_texture); }

bool WriteTextureBlock(CDataFile& file, const CTextureRecord& texture) {
  return file.Write(texture.FileName) && file.Write(texture.ImagePath) &&
         file.Write(texture.ScaleS) && file.Write(texture.ScaleT) && file.Write(texture.Width) &&
         file.Write(texture.Height);
}

bool WriteOpacity(CDataFile& file, float opacity) { return file.Write(opacity); }

// Null becomes a single 0 flag, which the parser turns into the default material name. Of several
// textures just the first is written, as the format has room for one; the opacity follows with or
// without a texture.
bool WriteMaterialBlock(CDataFile& file, const CMaterialRecord* material) {
  if (!material) return WriteHasMaterial(file, false);
  const bool has_texture = !material->Textures.empty();
  return WriteHasMaterial(file, true) &&
         WriteMaterialIdAndName(file, material->MaterialId, material->Name) &&
         WriteMaterialColor(file, material->Color) && WriteHasTexture(file, has_texture) &&
         (!has_texture || WriteTextureBlock(file, material->Textures.front())) &&
         WriteOpacity(file, material->Opacity);
}

// After a 1 the parser goes straight to the next instance, so neither a transform flag nor a NODE
// record may follow.
bool WriteInstanceSkipped(CDataFile& file, bool skipped) { return file.Write(skipped); }

// True must be followed by a transform block, false directly by the NODE record.
bool WriteInstanceHasTransform(CDataFile& file, bool has_transform) {
  return file.Write(has_transform);
}

bool ReadTransformBlock(CDataFile& file, platform::Matrix3d* m) {
  // Read into a local first, so `*m` keeps its value when the file is cut.
  double values[16];
  if (!file.ReadBuffer(values, kTransformBlockSize)) return false;
  *m = platform::Matrix3d::FromRowMajor(values);
  return true;
}

// Each output needs room for `count` vertices. Record 1 starts at byte 80 and lands at byte 64 of
// both. Copying bytes lets `records` have any alignment, as strings of varying length precede it
// in the file.
void SplitVertexRecords(const std::uint8_t* records, std::size_t count, std::uint8_t* front,
                        std::uint8_t* back) {
  // A record is x y z | front u v | back u v | nx ny nz; a vertex x y z | nx ny nz | u v.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = records + i * kVertexRecordSize;
    std::uint8_t* f = front + i * sizeof(CMeshVertex);
    std::uint8_t* b = back + i * sizeof(CMeshVertex);
    std::memcpy(f, r, 24);
    std::memcpy(f + 24, r + 56, 24);
    std::memcpy(f + 48, r + 24, 16);
    std::memcpy(b, r, 24);
    std::memcpy(b + 24, r + 56, 24);
    // Position and normal are shared; the back vertex differs from the front in u and v alone.
    std::memcpy(b + 48, r + 40, 16);
  }
}

// The first three indices of a 24-byte record go to the front, the last three to the back.
void SplitTriangleRecords(const std::uint8_t* records, std::size_t count, std::uint8_t* front,
                          std::uint8_t* back) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = records + i * kTriangleRecordSize;
    std::memcpy(front + i * sizeof(CMeshTriangle), r, 12);
    std::memcpy(back + i * sizeof(CMeshTriangle), r + 12, 12);
  }
}

bool ReadVertexRecords(CDataFile& file, std::uint32_t count, std::vector<CMeshVertex>* front,
                       std::vector<CMeshVertex>* back) {
  return ReadSplit(file, count, kVertexRecordSize, SplitVertexRecords, front, back);
}

bool ReadTriangleRecords(CDataFile& file, std::uint32_t count, std::vector<CMeshTriangle>* front,
                         std::vector<CMeshTriangle>* back) {
  return ReadSplit(file, count, kTriangleRecordSize, SplitTriangleRecords, front, back);
}

}  // namespace tavrin::fileio
