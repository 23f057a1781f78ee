// SPDX-License-Identifier: MIT
#include "fileio/scene_records.h"

#include <algorithm>
#include <cstring>

namespace tavrin::scene_file {
namespace {

// Records are converted in batches through a stack buffer: one copy out of the file's
// buffer, no allocation. The buffer is raw bytes, so nothing is zeroed per call.
constexpr std::uint32_t kBatch = 256;

template <typename Record>
Record RecordAt(const unsigned char* bytes, std::uint32_t i) {
  Record r;
  std::memcpy(&r, bytes + std::size_t{i} * sizeof(Record), sizeof(Record));
  return r;
}

}  // namespace

bool WriteVersionAndStamp(CDataFile& file) {
  return file.Write(kFormatVersion) && file.Write(kFormatStamp);
}

bool WriteBasePoint(CDataFile& file, double x, double y, double z) {
  return file.Write(x) && file.Write(y) && file.Write(z);
}

bool WriteTransformBlock(CDataFile& file, const geom::Matrix3d& m) {
  const std::array<double, 16> values = m.RowMajor();
  return file.WriteBuffer(values.data(), kTransformBlockSize);
}

bool WriteCount(CDataFile& file, std::uint32_t count) { return file.Write(count); }

bool WriteVertexRecord(CDataFile& file, const VertexRecord& v) {
  return file.WriteBuffer(&v, kVertexRecordSize);
}

bool WriteTriangleRecord(CDataFile& file, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  const TriangleRecord t{{a, b, c}, {a, b, c}};
  return WriteTriangleRecord(file, t);
}

bool WriteTriangleRecord(CDataFile& file, const TriangleRecord& t) {
  return file.WriteBuffer(&t, kTriangleRecordSize);
}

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

bool WriteMaterialBlock(CDataFile& file, const CMaterialRecord* material) {
  if (!material) return WriteHasMaterial(file, false);
  const bool has_texture = !material->Textures.empty();
  return WriteHasMaterial(file, true) &&
         WriteMaterialIdAndName(file, material->MaterialId, material->Name) &&
         WriteMaterialColor(file, material->Color) && WriteHasTexture(file, has_texture) &&
         (!has_texture || WriteTextureBlock(file, material->Textures.front())) &&
         WriteOpacity(file, material->Opacity);
}

bool WriteInstanceSkipped(CDataFile& file, bool skipped) { return file.Write(skipped); }

bool WriteInstanceHasTransform(CDataFile& file, bool has_transform) {
  return file.Write(has_transform);
}

bool ReadTransformBlock(CDataFile& file, geom::Matrix3d* m) {
  double values[16];
  if (!file.ReadBuffer(values, kTransformBlockSize)) return false;
  *m = geom::Matrix3d::FromRowMajor(values);
  return true;
}

bool ReadVertexRecords(CDataFile& file, std::uint32_t count, std::vector<CMeshVertex>* front,
                       std::vector<CMeshVertex>* back) {
  alignas(VertexRecord) unsigned char copy[kBatch * kVertexRecordSize];
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(count - done, kBatch);
    // Straight from the file's buffer when the records lie there in one piece.
    const unsigned char* batch = file.Fetch(n * kVertexRecordSize);
    if (batch) {
      file.Consume(n * kVertexRecordSize);
    } else {
      if (!file.ReadBuffer(copy, n * kVertexRecordSize)) return false;
      batch = copy;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const VertexRecord r = RecordAt<VertexRecord>(batch, i);
      front->push_back({r.x, r.y, r.z, r.nx, r.ny, r.nz, r.front_u, r.front_v});
      back->push_back({r.x, r.y, r.z, r.nx, r.ny, r.nz, r.back_u, r.back_v});
    }
    done += n;
  }
  return true;
}

bool ReadTriangleRecords(CDataFile& file, std::uint32_t count, std::vector<CMeshTriangle>* front,
                         std::vector<CMeshTriangle>* back) {
  alignas(TriangleRecord) unsigned char copy[kBatch * kTriangleRecordSize];
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(count - done, kBatch);
    const unsigned char* batch = file.Fetch(n * kTriangleRecordSize);
    if (batch) {
      file.Consume(n * kTriangleRecordSize);
    } else {
      if (!file.ReadBuffer(copy, n * kTriangleRecordSize)) return false;
      batch = copy;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      const TriangleRecord r = RecordAt<TriangleRecord>(batch, i);
      front->push_back({r.front[0], r.front[1], r.front[2]});
      back->push_back({r.back[0], r.back[1], r.back[2]});
    }
    done += n;
  }
  return true;
}

}  // namespace tavrin::scene_file
