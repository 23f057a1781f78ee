// SPDX-License-Identifier: MIT
#include "fileio/scene_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace tavrin::fileio {

std::string FailureText(const ReadFailure& failure) {
  return "byte " + std::to_string(failure.offset) + ", " + failure.field + ": " + failure.reason;
}

bool SceneParser::Fail(std::uint64_t offset, const char* field, std::string reason) {
  if (!failure_) failure_ = ReadFailure{offset, field, std::move(reason)};
  return false;
}

bool SceneParser::FailCut(std::uint64_t offset, const char* field, std::uint64_t needed) {
  const std::uint64_t size = file_.GetSize();
  const std::uint64_t left = offset < size ? size - offset : 0;
  return Fail(offset, field,
              "the file ends inside it (" + std::to_string(needed) + " bytes needed, " +
                  std::to_string(left) + " left)");
}

template <typename T>
bool SceneParser::ReadValue(const char* field, T* value) {
  if (!Going()) return false;
  const std::uint64_t offset = file_.Position();
  return file_.Read(value) || FailCut(offset, field, sizeof(T));
}

bool SceneParser::ReadString(const char* field, std::u16string* value) {
  if (!Going()) return false;
  const std::uint64_t offset = file_.Position();
  if (file_.Read(value)) return true;
  const std::uint64_t size = file_.GetSize();
  if (offset > size || size - offset < kMinStringSize)
    return FailCut(offset, field, kMinStringSize);
  return Fail(offset, field,
              "its length field promises more bytes than the file holds (" +
                  std::to_string(size - offset - kMinStringSize) + " left)");
}

bool SceneParser::ReadTransform(const char* field, platform::Matrix3d* m) {
  if (!Going()) return false;
  const std::uint64_t offset = file_.Position();
  return ReadTransformBlock(file_, m) || FailCut(offset, field, kTransformBlockSize);
}

// A count read as u32 and taken as signed; a positive count must leave room for `count`
// entries of at least `min_entry_size` bytes each.
bool SceneParser::ReadCount(const char* field, std::uint64_t min_entry_size, std::int32_t* count) {
  const std::uint64_t offset = file_.Position();
  std::uint32_t raw;
  if (!ReadValue(field, &raw)) return false;
  *count = static_cast<std::int32_t>(raw);
  if (*count > 0 && !file_.HasRoom(static_cast<std::uint64_t>(*count) * min_entry_size)) {
    return Fail(offset, field,
                std::to_string(*count) + " entries cannot fit in the " +
                    std::to_string(file_.Remaining()) + " bytes left");
  }
  return true;
}

bool SceneParser::Parse(const std::u16string& path, SceneVisitor& visitor) {
  return Parse(path, visitor, nullptr);
}

bool SceneParser::Parse(const std::u16string& path, SceneVisitor& visitor,
                        platform::FileGrowth* growth) {
  visitor_ = &visitor;
  failure_.reset();
  size_ = 0;
  bytes_left_ = 0;
  ParsedHeader header;
  const bool opened =
      growth ? file_.OpenGrowing(path, growth) : file_.Open(path, CDataFile::Mode::kRead);
  if (!opened) {
    Fail(0, "file", "cannot be opened");
    visitor.Header(header, false);
    return false;
  }
  // A growing file's size is known only at the end.
  if (!growth) size_ = file_.GetSize();
  groups_promised_ = 0;
  node_count_offset_ = 0;
  nodes_read_ = 0;
  takes_records_ = visitor.TakesRecords();
  known_.clear();
  const bool accepted = ReadHeader(&header);
  visitor.Header(header, accepted);
  if (!accepted) {
    size_ = file_.GetSize();
    return false;
  }
  try {
    ReadNode(0);
  } catch (const std::bad_alloc&) {
    // What the visitor built so far stays; every container operation gave the strong
    // guarantee.
    Fail(file_.Position(), "node", "out of memory");
  } catch (const std::length_error&) {
    Fail(file_.Position(), "node", "out of memory");
  }
  if (!failure_ && visitor.Stopped() && !visitor.StopReason().empty())
    Fail(file_.Position(), "node", visitor.StopReason());
  if (whole_file_ && !growth) CheckEnd(*header.node_count);
  bytes_left_ = file_.Remaining();
  size_ = file_.GetSize();
  return true;
}

bool SceneParser::ReadHeader(ParsedHeader* header) {
  std::uint32_t value;
  if (!ReadValue("format version", &value)) return false;
  header->version = value;
  if (value > kFormatVersion) {
    return Fail(0, "format version",
                std::to_string(value) + " is above " + std::to_string(kFormatVersion));
  }
  if (!ReadValue("format stamp", &value)) return false;
  header->stamp = value;
  if (value != kFormatStamp) {
    return Fail(4, "format stamp",
                std::to_string(value) + " is not " + std::to_string(kFormatStamp));
  }
  std::array<double, 3> base_point;
  for (double& coordinate : base_point) {
    if (!ReadValue("base point", &coordinate)) return false;
  }
  header->base_point = base_point;
  node_count_offset_ = file_.Position();
  if (!ReadValue("node count", &value)) return false;
  header->node_count = value;
  std::u16string name;
  if (!ReadString("model name", &name)) return false;
  header->model_name = std::move(name);
  platform::Matrix3d transform;
  if (!ReadTransform("root transform", &transform)) return false;
  header->root_transform = transform;
  return true;
}

bool SceneParser::RereadNodeCount(std::uint32_t* count) {
  std::uint8_t bytes[4];
  if (node_count_offset_ == 0 || !file_.ReadFromFile(node_count_offset_, bytes, sizeof bytes))
    return false;
  *count = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

// After a walk that read the top NODE record whole: nothing may follow it, and no NODE
// record the header counts may be missing.
void SceneParser::CheckEnd(std::uint32_t promised_nodes) {
  if (!Going()) return;
  const std::uint64_t end = file_.Position();
  const std::uint64_t left = file_.Remaining();
  const std::string missing = promised_nodes > nodes_read_
                                  ? "the header counts " + std::to_string(promised_nodes) +
                                        " NODE records, " + std::to_string(nodes_read_) + " read"
                                  : std::string();
  if (left > 0) {
    Fail(end, "end",
         std::to_string(left) + (left == 1 ? " byte follows" : " bytes follow") +
             " the top NODE record, where the file should end" +
             (missing.empty() ? std::string() : " (" + missing + ")"));
  } else if (!missing.empty()) {
    Fail(node_count_offset_, "node count",
         missing + " before the file ends at byte " + std::to_string(end));
  }
}

void SceneParser::ReadNode(int depth) {
  if (!Going()) return;
  if (depth >= kMaxNodeDepth) {
    Fail(file_.Position(), "node name",
         "nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels");
    return;
  }
  std::u16string name;
  if (!ReadString("node name", &name)) return;
  ++nodes_read_;
  visitor_->BeginNode(std::move(name));
  if (ReadFaces() && ReadGroups(depth) && ReadInstances(depth) && Going()) visitor_->EndNode();
}

// A block of the bytes of one read before reads as that one did: every field's check
// passes, and it gives the same name and record.
bool SceneParser::RecallMaterial(std::u16string* name) {
  if (known_.empty()) return false;
  const std::uint8_t* flag = file_.Fetch(1);
  if (!flag || *flag != 1) return false;  // only blocks holding a material are kept
  for (std::size_t i = 0; i < known_.size(); ++i) {
    const std::vector<std::uint8_t>& bytes = known_[i].bytes;
    const std::uint8_t* next = file_.Fetch(bytes.size());
    if (!next || std::memcmp(next, bytes.data(), bytes.size()) != 0) continue;
    file_.Consume(bytes.size());
    std::rotate(known_.begin(), known_.begin() + static_cast<std::ptrdiff_t>(i),
                known_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    *name = known_.front().name;
    visitor_->Material(known_.front().name, known_.front().record);
    return true;
  }
  return false;
}

// Keeps the block just read from `start`, while its bytes are still in the file's buffer.
void SceneParser::RememberMaterial(std::uint64_t start, const std::u16string& name) {
  const std::uint64_t size = file_.Position() - start;
  const std::uint8_t* bytes = size <= kMaxKnownMaterialSize ? file_.LastRead(size) : nullptr;
  if (!bytes) return;
  try {
    if (known_.size() < kKnownMaterials) known_.emplace_back();
    std::rotate(known_.begin(), known_.end() - 1, known_.end());
    KnownMaterial& known = known_.front();
    known.bytes.assign(bytes, bytes + size);
    known.name = name;
    known.record = material_;
  } catch (const std::bad_alloc&) {
    // Kept or not, the block reads the same.
    known_.clear();
  }
}

bool SceneParser::ReadMaterialName(std::u16string* name) {
  if (!Going()) return false;
  if (RecallMaterial(name)) return true;
  const std::uint64_t start = file_.Position();
  std::uint8_t has_material;
  if (!ReadValue("has material", &has_material)) return false;
  if (has_material != 1) {
    *name = kDefaultMaterialName;
    return true;
  }
  // Only the name is kept; the other fields are read into one record that serves every
  // block, so its strings keep their capacity from face to face.
  CMaterialRecord& material = material_;
  if (!ReadValue("material id", &material.MaterialId) || !ReadString("material name", name))
    return false;
  for (float& channel : material.Color) {
    if (!ReadValue("material colour", &channel)) return false;
  }
  std::uint8_t has_texture;
  if (!ReadValue("has texture", &has_texture)) return false;
  material.Textures.resize(has_texture == 1 ? 1 : 0);
  if (has_texture == 1) {
    CTextureRecord& texture = material.Textures[0];
    if (!ReadString("texture file name", &texture.FileName) ||
        !ReadString("texture image path", &texture.ImagePath) ||
        !ReadValue("texture s scale", &texture.ScaleS) ||
        !ReadValue("texture t scale", &texture.ScaleT) ||
        !ReadValue("texture width", &texture.Width) ||
        !ReadValue("texture height", &texture.Height))
      return false;
  }
  if (!ReadValue("opacity", &material.Opacity)) return false;
  RememberMaterial(start, *name);
  visitor_->Material(*name, material);
  return true;
}

bool SceneParser::ReadFace() {
  ParsedFace& face = face_;
  if (!ReadMaterialName(&face.front_material) || !ReadMaterialName(&face.back_material))
    return false;
  const std::uint64_t counts_offset = file_.Position();
  std::int32_t vertex_count, triangle_count;
  if (!ReadCount("vertex count", kVertexRecordSize, &vertex_count) ||
      !ReadCount("triangle count", kTriangleRecordSize, &triangle_count))
    return false;
  const std::uint64_t vertices = vertex_count > 0 ? static_cast<std::uint64_t>(vertex_count) : 0;
  const std::uint64_t triangles =
      triangle_count > 0 ? static_cast<std::uint64_t>(triangle_count) : 0;
  const std::uint64_t vertex_bytes = kVertexRecordSize * vertices;
  const std::uint64_t triangle_bytes = kTriangleRecordSize * triangles;
  if (!file_.HasRoom(vertex_bytes + triangle_bytes)) {
    return Fail(counts_offset, "vertex count",
                "the face's vertex and triangle records cannot fit in the " +
                    std::to_string(file_.Remaining()) + " bytes left");
  }
  if (takes_records_) {
    if (!ReadFaceRecords(vertex_bytes, triangle_bytes)) return false;
    face.vertex_count = static_cast<std::uint32_t>(vertices);
    face.triangle_count = static_cast<std::uint32_t>(triangles);
    visitor_->Face(face);
    // A face beyond the file's buffer leaves no lasting copy.
    if (records_.capacity() > kMaxKeptRecordBytes) std::vector<std::uint8_t>().swap(records_);
    return Going();
  }
  // Exactly the face's size: a visitor that keeps the lists keeps no slack.
  for (auto* list : {&face.front_vertices, &face.back_vertices}) {
    list->clear();
    list->reserve(vertices);
  }
  for (auto* list : {&face.front_triangles, &face.back_triangles}) {
    list->clear();
    list->reserve(triangles);
  }
  const std::uint64_t records_offset = file_.Position();
  if (!ReadVertexRecords(file_, static_cast<std::uint32_t>(vertices), &face.front_vertices,
                         &face.back_vertices))
    return FailCut(records_offset, "vertex records", vertex_bytes);
  if (!ReadTriangleRecords(file_, static_cast<std::uint32_t>(triangles), &face.front_triangles,
                           &face.back_triangles))
    return FailCut(records_offset + vertex_bytes, "triangle records", triangle_bytes);
  visitor_->Face(face);
  return Going();
}

// The face's records in one piece: in the file's buffer, or copied when they do not fit
// there. They were checked to fit in the bytes left.
bool SceneParser::ReadFaceRecords(std::uint64_t vertex_bytes, std::uint64_t triangle_bytes) {
  const std::uint64_t offset = file_.Position();
  const std::uint64_t total = vertex_bytes + triangle_bytes;
  const std::uint8_t* bytes = file_.Fetch(static_cast<std::size_t>(total));
  if (bytes) {
    file_.Consume(static_cast<std::size_t>(total));
  } else {
    records_.resize(static_cast<std::size_t>(total));
    if (file_.ReadSome(records_.data(), vertex_bytes) != vertex_bytes)
      return FailCut(offset, "vertex records", vertex_bytes);
    if (file_.ReadSome(records_.data() + vertex_bytes, triangle_bytes) != triangle_bytes)
      return FailCut(offset + vertex_bytes, "triangle records", triangle_bytes);
    bytes = records_.data();
  }
  face_.vertex_records = bytes;
  face_.triangle_records = bytes + vertex_bytes;
  return true;
}

bool SceneParser::ReadFaces() {
  std::int32_t face_count;
  if (!ReadCount("face count", kMinFaceSize, &face_count)) return false;
  visitor_->FaceCount(face_count);
  for (std::int32_t i = 0; i < face_count; ++i) {
    if (!ReadFace()) return false;
  }
  if (!Going()) return false;
  visitor_->FacesEnd();
  return Going();
}

bool SceneParser::ReadGroups(int depth) {
  // Every group read takes kMinGroupEntrySize bytes or more, so a whole file holds at most
  // size / kMinGroupEntrySize of them. All group counts of a file share that many places,
  // and kMaxUnreadGroups more: a cut file keeps a place for each group it promised, while
  // wild or nested counts cannot make a visitor's tree grow beyond the file's size.
  const std::uint64_t offset = file_.Position();
  std::int32_t group_count;
  if (!ReadCount("group count", 0, &group_count)) return false;
  if (group_count > 0) {
    const auto count = static_cast<std::uint64_t>(group_count);
    // The size known so far can only grow: only a count beyond it waits for the final one.
    const auto places = [](std::uint64_t size) {
      return size / kMinGroupEntrySize + kMaxUnreadGroups;
    };
    const std::uint64_t promised = groups_promised_ + count;
    if (promised > places(file_.KnownLength()) && promised > places(file_.GetSize())) {
      return Fail(offset, "group count",
                  std::to_string(group_count) +
                      " entries, with the groups promised before them, are more than the "
                      "file's " +
                      std::to_string(file_.GetSize()) + " bytes can hold");
    }
    groups_promised_ = promised;
  }
  visitor_->GroupCount(group_count);
  for (std::int32_t i = 0; i < group_count; ++i) {
    platform::Matrix3d transform;
    if (!ReadTransform("group transform", &transform)) return false;
    visitor_->Group(transform);
    ReadNode(depth + 1);
    if (!Going()) return false;
  }
  return Going();
}

bool SceneParser::ReadInstances(int depth) {
  // Nothing is made for an entry before it is read, so the count is not checked against
  // the bytes left: a count beyond the file ends at the first failed read.
  std::int32_t instance_count;
  if (!ReadCount("instance count", 0, &instance_count)) return false;
  visitor_->InstanceCount(instance_count);
  for (std::int32_t i = 0; i < instance_count; ++i) {
    std::uint8_t skipped, has_transform;
    if (!ReadValue("instance skipped", &skipped)) return false;
    if (skipped == 1) {
      visitor_->SkippedInstance();
      continue;
    }
    if (!ReadValue("instance has transform", &has_transform)) return false;
    if (has_transform == 1) {
      platform::Matrix3d transform;
      if (!ReadTransform("instance transform", &transform)) return false;
      visitor_->Instance(&transform);
    } else {
      visitor_->Instance(nullptr);
    }
    ReadNode(depth + 1);
    if (!Going()) return false;
  }
  return Going();
}

}  // namespace tavrin::fileio
