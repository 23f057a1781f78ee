// SPDX-License-Identifier: MIT
// Helpers of the conversion tests: models made in memory and handed to the converter in
// place of a loaded file, a counting GUID source, a private $TMPDIR, and the expected
// bytes of scene file fields.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "model/model.h"
#include "platform/geometry/matrix3d.h"
#include "platform/guid/guid.h"
#include "skpimport/converter.h"
#include "slapi/registry.h"
#include "testkit/hooks.h"
#include "tests/support/temp_dir.h"
#include "texture/texture_settings.h"

namespace tavrin::testing {

// A model written field by field.
class ModelMaker {
 public:
  model::Model model;
  static constexpr model::EntitiesIndex kRoot = model::Model::kRootEntities;

  model::MaterialIndex AddMaterial(std::u16string name, model::Color color = {},
                                   std::optional<model::TextureIndex> texture = std::nullopt) {
    model::Material m;
    m.name = std::move(name);
    m.color = color;
    m.texture = texture;
    if (texture) m.kind = model::MaterialKind::kTextured;
    model.materials.push_back(std::move(m));
    return {static_cast<std::uint32_t>(model.materials.size() - 1)};
  }

  model::TextureIndex AddTexture(std::u16string file_name, std::string image_bytes,
                                 std::uint32_t width, std::uint32_t height) {
    model::Texture t;
    t.file_name = std::move(file_name);
    t.image_bytes = std::move(image_bytes);
    t.width = width;
    t.height = height;
    t.s_scale = 0.5;
    t.t_scale = 0.25;
    model.textures.push_back(std::move(t));
    return {static_cast<std::uint32_t>(model.textures.size() - 1)};
  }

  // A quad over four vertices split into two triangles, lying in z = 0 from `origin`.
  model::FaceIndex AddQuad(model::EntitiesIndex entities,
                           std::optional<model::MaterialIndex> material = std::nullopt,
                           model::Vec3 origin = {}) {
    model::Face f;
    f.front_material = material;
    const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corner) {
      model::FaceVertex v;
      v.position = {origin.x + c[0], origin.y + c[1], origin.z};
      v.normal = {0, 0, 1};
      v.front_stq = {c[0], c[1], 1};
      v.back_stq = {-c[0], c[1], 1};
      f.vertices.push_back(v);
    }
    f.triangles = {0, 1, 2, 0, 2, 3};
    return AddFace(entities, std::move(f));
  }

  model::FaceIndex AddFace(model::EntitiesIndex entities, model::Face face) {
    model.faces.push_back(std::move(face));
    const model::FaceIndex index{static_cast<std::uint32_t>(model.faces.size() - 1)};
    model.entities[entities.value].faces.push_back(index);
    return index;
  }

  model::EntitiesIndex AddEntities() {
    model.entities.emplace_back();
    return {static_cast<std::uint32_t>(model.entities.size() - 1)};
  }

  // Returns the group's own collection.
  model::EntitiesIndex AddGroup(model::EntitiesIndex parent, std::u16string name,
                                const model::Transform& transform = model::kIdentityTransform) {
    const model::EntitiesIndex entities = AddEntities();
    model.groups.push_back({std::move(name), transform, entities});
    model.entities[parent.value].groups.push_back(
        {static_cast<std::uint32_t>(model.groups.size() - 1)});
    return entities;
  }

  model::DefinitionIndex AddDefinition(std::u16string name, model::EntitiesIndex* entities) {
    *entities = AddEntities();
    model.definitions.push_back({std::move(name), *entities});
    return {static_cast<std::uint32_t>(model.definitions.size() - 1)};
  }

  void AddInstance(model::EntitiesIndex parent, model::DefinitionIndex definition,
                   const model::Transform& transform = model::kIdentityTransform) {
    model.instances.push_back({definition, transform});
    model.entities[parent.value].instances.push_back(
        {static_cast<std::uint32_t>(model.instances.size() - 1)});
  }
};

inline model::Transform Translation(double x, double y, double z) {
  model::Transform t = model::kIdentityTransform;
  t[12] = x;
  t[13] = y;
  t[14] = z;
  return t;
}

// A rotation by 90 degrees about z: x onto y, y onto -x (column order).
inline model::Transform RotationZ90() { return {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Every conversion in scope loads a fresh copy of `model`, whatever path it is given.
class ScopedModel {
 public:
  explicit ScopedModel(model::Model model) {
    testkit::SetModelSourceForTesting([model](const std::u16string&, SUModelRef* ref) {
      model::Model copy = model;
      return slapi::RegisterModel(std::move(copy), ref) ? SU_OK : SU_PARSE_ERROR;
    });
  }
  ~ScopedModel() { testkit::SetModelSourceForTesting(nullptr); }
  ScopedModel(const ScopedModel&) = delete;
  ScopedModel& operator=(const ScopedModel&) = delete;
};

// GUIDs {0000000N-0000-0000-0000-000000000000}, N counting from `first`.
class CountingGuids {
 public:
  explicit CountingGuids(std::uint32_t first = 1) { Restart(first); }
  ~CountingGuids() { testkit::SetGuidSourceForTesting(nullptr); }
  CountingGuids(const CountingGuids&) = delete;
  CountingGuids& operator=(const CountingGuids&) = delete;

  void Restart(std::uint32_t first) {
    *next_ = first;
    testkit::SetGuidSourceForTesting([next = next_] {
      TavrinGuid g;
      g.Data1 = (*next)++;
      return g;
    });
  }
  std::uint32_t Next() const { return *next_; }

 private:
  std::shared_ptr<std::uint32_t> next_ = std::make_shared<std::uint32_t>(1);
};

inline std::u16string GuidText(std::uint32_t n) {
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-000000000000}", n);
  return std::u16string(text, text + std::strlen(text));
}

// $TMPDIR points into a fresh directory for the object's life, and the texture settings
// file lives in a fresh "sys" folder of its own (settings_dir()/sys).
class ScopedTmpDir {
 public:
  ScopedTmpDir() {
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    std::filesystem::create_directories(settings_.path() / "host" / "bin");
    std::filesystem::create_directories(settings_.path() / "sys");
    testkit::SetModuleFolderForTesting(settings_.U16("host/bin"));
  }
  ~ScopedTmpDir() {
    testkit::SetModuleFolderForTesting(u"");
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  const std::filesystem::path& settings_dir() const { return settings_.path(); }
  ScopedTmpDir(const ScopedTmpDir&) = delete;
  ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }
  std::u16string U16(const std::string& name = "") const { return dir_.U16(name); }

 private:
  TempDir dir_;
  TempDir settings_;
  std::optional<std::string> old_;
};

// Expected bytes of scene file fields, little-endian.
class Bytes {
 public:
  template <typename T>
  Bytes& Raw(T value) {
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    data_.append(b, sizeof(T));
    return *this;
  }
  Bytes& U8(std::uint8_t v) { return Raw(v); }
  Bytes& U32(std::uint32_t v) { return Raw(v); }
  Bytes& I64(std::int64_t v) { return Raw(v); }
  Bytes& F32(float v) { return Raw(v); }
  Bytes& F64(double v) { return Raw(v); }
  // Flag 1, byte length, the code units in reverse order, a 0 unit.
  Bytes& Str(const std::u16string& s) {
    U8(1);
    U32(static_cast<std::uint32_t>((s.size() + 1) * 2));
    for (auto it = s.rbegin(); it != s.rend(); ++it) Raw(static_cast<std::uint16_t>(*it));
    return Raw(std::uint16_t{0});
  }
  Bytes& Matrix(const platform::Matrix3d& m) {
    for (double v : m.RowMajor()) F64(v);
    return *this;
  }
  const std::string& str() const { return data_; }
  std::size_t size() const { return data_.size(); }

 private:
  std::string data_;
};

// Equal byte strings, or where they first differ (without printing megabytes).
inline ::testing::AssertionResult SameBytes(const std::string& actual,
                                            const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << i;
}

}  // namespace tavrin::testing
