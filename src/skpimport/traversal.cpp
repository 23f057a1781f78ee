// SPDX-License-Identifier: MIT
// The model walk: header, NODE records depth-first (faces, groups, instances), then the
// base point and node count filled in at the end.
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "fileio/scene_records.h"
#include "image/average.h"
#include "platform/file/file_system.h"
#include "platform/file/write_limits.h"
#include "platform/guid/guid.h"
#include "platform/text/utf.h"
#include "scene/scene_tree.h"
#include "skpimport/converter.h"
#include "skpimport/su_text.h"
#include "slapi/registry.h"

namespace tavrin::skpimport {
namespace {

// Writes one loaded model to the scene file in a single forward walk. Convert resets the per-run
// state, loads the model and hands it to WriteModel, which writes the header and starts the
// recursion: WriteEntities writes a node's faces, then its groups and instances, and both of these
// call WriteEntities again for their contents. Each level writes a count before its entries, so a
// list that turns out shorter than its count fails the conversion. The shared members node_count_,
// the box and the transform stack gather what is known only after the walk. Steps return false to
// stop everything above them.
std::u16string NewGuidText() { return scene::GuidToString(platform::NewGuid()); }

// The digits are plain ASCII, so widening them one by one gives valid UTF-16: 12 becomes u"12".
std::u16string Decimal(std::size_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Must be called before another load, because the detail comes from the API's last load error
// rather than from the result code. An empty detail leaves out its brackets or colon as well, so
// the sentence still reads whole.
std::string LoadFailureReason(SUResult result, const std::u16string& model_path) {
  const std::string path = platform::ToUtf8(model_path);
  const std::string detail = SUGetLastLoadError();
  switch (result) {
    case SU_FILE_NOT_FOUND:
      return "the model file " + path + " does not exist or cannot be opened" +
             (detail.empty() ? "" : " (" + detail + ")");
    case SU_BINARY_SKP:
      return "not a model file this build can read: " + path +
             " is a binary .skp file; export it as COLLADA (.dae) or KMZ";
    case SU_UNSUPPORTED_FORMAT:
      return "not a model file this build can read: " + path +
             (detail.empty() ? "" : " (" + detail + ")");
    default:
      return "the model " + path + " could not be loaded" + (detail.empty() ? "" : ": " + detail);
  }
}

// Every SketchUp list is asked for its count first; a count that our u32 fields cannot
// hold cannot be written faithfully.
bool FitsCount(std::size_t n) { return n <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

// The function-local static is built on first use and shared by the whole process. It is returned
// by reference so that a caller can assign a replacement loader; while it is empty, LoadModel
// reads the file through slapi.
ModelSource& ModelSourceOverride() {
  static ModelSource source;
  return source;
}

// Clears what an earlier run left behind before anything can fail, so the counts, box and error
// text belong to this run. The target's paths and cancel flag are copied into members because the
// recursive writers take only entities, not the target.
bool CSkpConverter::Convert(const std::u16string& model_path, const std::u16string& file_name,
                            const Target& target) {
  node_count_ = 0;
  box_point_count_ = 0;
  box_finite_ = true;
  kept_faces_.clear();
  kept_records_.clear();
  kept_triangles_.clear();
  kept_points_.clear();
  instance_depth_ = 0;
  error_.clear();
  scene_path_ = target.scene_path;
  back_materials_ = target.back_materials;
  cancel_ = target.cancel;
  texture_jobs_.StopWhen(cancel_);
  texture_folder_ = target.texture_folder;
  // Without a separate folder for named textures, both kinds share the one texture folder.
  named_texture_folder_ =
      target.named_texture_folder.empty() ? target.texture_folder : target.named_texture_folder;

  // Paired with SUTerminate below; both catch clauses swallow the exception, so control reaches
  // the release and the terminate on every path.
  SUInitialize();
  SUModelRef model{0};
  bool ok = false;
  // The model and the API are released below whatever happens inside the walk.
  try {
    // Nothing is touched before the model has loaded: a model that does not load leaves
    // whatever was there.
    ok = LoadModel(model_path, &model) && WriteModel(file_name, target, model);
  } catch (const std::bad_alloc&) {
    ok = Fail("out of memory while converting the model");
  } catch (...) {
    ok = Fail("the conversion failed unexpectedly");
  }
  // A zero handle means there is no model to release: it starts as zero and LoadModel resets it
  // after a failed load. The release has to come before SUTerminate, while the API is still up.
  if (model.handle != 0) SUModelRelease(&model);
  SUTerminate();
  // Runs after failed walks too, and can turn a finished walk into a failure, so the result is not
  // settled until here.
  if (!FinishTextureReports()) ok = false;
  // A step may return false without leaving a text, as a stop request can; the caller still gets a
  // non-empty error.
  if (!ok && error_.empty()) error_ = "the conversion failed";
  return ok;
}

// On success the model handle belongs to Convert, which releases it. That also holds when a stop
// request or a name failure makes this return false after the load itself succeeded.
bool CSkpConverter::LoadModel(const std::u16string& model_path, SUModelRef* model) {
  const auto load_start = std::chrono::steady_clock::now();
  // The load's colour decodes also make the reductions the export will want.
  const image::ColorWorkScope colors(texture_jobs_.ColorWork());
  const SUResult loaded =
      ModelSourceOverride() ? ModelSourceOverride()(model_path, model)
                            : slapi::CreateModelFromFile(model_path, load_threads_, model, cancel_);
  // Taken before the result is looked at, so failed and cancelled loads are timed as well.
  load_seconds_ =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();
  if (SUResult r = loaded; r != SU_OK) {
    // Keeps Convert from releasing whatever a failed loader may have left in the handle.
    model->handle = 0;
    // A load that failed after a stop request is treated as the stop, not reported as a bad model
    // file.
    if (StopRequested()) return false;
    return Fail(LoadFailureReason(r, model_path));
  }
  if (StopRequested()) return false;
  std::string reason;
  // The names must be built first: the notes below take the materials in the order this table
  // holds, and the renames come from it too.
  if (!material_names_.Build(*model, &reason)) return Fail(reason);
  notes_ = CollectModelNotes(*model, material_names_.InModelOrder(), back_materials_);
  notes_.renamed_materials = material_names_.Renames();
  return true;
}

// Everything that can be refused without touching the disk comes first: units, entities and the
// room check, then the folder, then the scene file. Header fields are written in the order a
// reader meets them, so moving a write changes the format.
bool CSkpConverter::WriteModel(const std::u16string& file_name, const Target& target,
                               SUModelRef model) {
  SUModelUnits units = SU_UNITS_INCHES;
  if (SUModelGetUnits(model, &units) != SU_OK) {
    return Fail("the model's unit setting cannot be read");
  }
  SUEntitiesRef entities{0};
  if (SUModelGetEntities(model, &entities) != SU_OK) {
    return Fail("the model's entities cannot be read");
  }
  if (target.check_room) {
    std::string reason;
    if (!target.check_room(ExpectedOutputBytes(entities), &reason)) return Fail(reason);
  }

  if (std::string error; !platform::SystemFiles().MakeFolder(texture_folder_, &error)) {
    return Fail("cannot create the texture folder " + platform::ToUtf8(texture_folder_) + ": " +
                error);
  }
  if (!scene_file_.CreateNew(scene_path_)) {
    return Fail("cannot create the scene file " + platform::ToUtf8(scene_path_) + ": " +
                platform::WhyWritesFail(scene_path_));
  }
  // Connected before the first write, so that no bytes go out ahead of the reader.
  if (target.scene_reader) scene_file_.HandBuffersTo(target.scene_reader);
  if (!fileio::WriteVersionAndStamp(scene_file_)) return WriteFailed();
  // The position is taken before the placeholder is written, so the later seek lands on its first
  // byte. The zeros only hold the space; the real base point needs the whole box.
  const std::uint64_t base_point_position = scene_file_.Position();
  if (!fileio::WriteBasePoint(scene_file_, 0.0, 0.0, 0.0)) return WriteFailed();

  const std::uint64_t node_count_position = scene_file_.Position();
  if (!fileio::WriteCount(scene_file_, 0)) return WriteFailed();
  // The fresh GUID keeps two conversions of the same file from sharing a root name; the readable
  // file name follows it.
  const std::u16string model_name =
      u"CustomModel_" + NewGuidText() + u"_" + SanitizeName(file_name);
  if (!scene_file_.Write(model_name)) return WriteFailed();
  if (!fileio::WriteTransformBlock(scene_file_, platform::Matrix3d::Identity())) {
    return WriteFailed();
  }

  // The model's own top-level entities form a node as well, so even an empty model counts one.
  if (!WriteEntities(u"Ent" + NewGuidText(), entities)) return false;

  // Checked once after the walk rather than at each vertex; a non-finite box would spoil the base
  // point worked out below.
  if (!box_finite_) return Fail("a vertex of the model lies beyond any finite coordinate");
  if (box_point_count_ > 0) {
    // Only x and y are centred; z takes the lowest point. A box from (2, -4, 1) to (10, 4, 7)
    // gives the base point (6, 0, 1).
    for (int i = 0; i < 2; ++i) {
      base_point_[i] = (box_max_[i] + box_min_[i]) * 0.5;
      // A box near the largest numbers: the sum overflows, the halves do not.
      if (!std::isfinite(base_point_[i])) base_point_[i] = box_max_[i] * 0.5 + box_min_[i] * 0.5;
    }
    base_point_[2] = box_min_[2];
  }
  // The same writers that made the placeholders overwrite them in place, so the records after them
  // do not move. This must follow the walk, as node_count_ is final only then.
  if (!scene_file_.Seek(base_point_position) ||
      !fileio::WriteBasePoint(scene_file_, base_point_[0], base_point_[1], base_point_[2]) ||
      !scene_file_.Seek(node_count_position) || !fileio::WriteCount(scene_file_, node_count_)) {
    return WriteFailed();
  }
  // The file is buffered: only a successful close proves every byte reached the disk.
  const bool closed = scene_file_.Close();
  // Read after the close, so that the time of the last flush can be part of it, and before the
  // check, so a failed close still leaves a figure.
  scene_write_seconds_ = scene_file_.WriteSeconds();
  if (!closed) return WriteFailed();
  return true;
}

// Writes one node and, through the groups and instances, all nodes below it. The node counts
// itself before its children. A root holding one empty group, one written instance of an empty
// definition and one skipped instance ends with node_count_ at 3, as skipped instances never get
// here.
bool CSkpConverter::WriteEntities(const std::u16string& name, SUEntitiesRef entities) {
  if (StopRequested()) return false;
  ++node_count_;
  if (!scene_file_.Write(name)) return WriteFailed();
  if (!WriteFaces(entities)) return false;
  if (!WriteGroups(entities)) return false;
  return WriteInstances(entities);
}

// Writes the group count, then for each group its transform followed by its node. The transform
// comes first because WriteEntities starts with the node's name and knows nothing of its
// placement.
bool CSkpConverter::WriteGroups(SUEntitiesRef entities) {
  std::size_t count = 0;
  if (SUEntitiesGetNumGroups(entities, &count) != SU_OK) count = 0;
  // Checked before the cast below, which would otherwise cut the count down silently.
  if (!FitsCount(count)) return Fail("a collection holds more groups than the file can count");
  if (!fileio::WriteCount(scene_file_, static_cast<std::uint32_t>(count))) {
    return WriteFailed();
  }
  if (count == 0) return true;

  std::vector<SUGroupRef> groups(count, SUGroupRef{0});
  std::size_t got = 0;
  if (SUEntitiesGetGroups(entities, count, groups.data(), &got) != SU_OK) {
    return Fail("the groups of a collection cannot be read");
  }
  // The count is already in the file; fewer entries would leave it unreadable.
  if (got != count) return Fail("the model reported inconsistent group counts");

  for (std::size_t i = 0; i < got; ++i) {
    SuString name_string;
    std::string utf8_name;
    if (name_string.Create() != SU_OK || SUGroupGetName(groups[i], name_string.Out()) != SU_OK ||
        name_string.GetUtf8(&utf8_name) != SU_OK || name_string.Release() != SU_OK) {
      return Fail("the name of a group cannot be read");
    }
    std::u16string name;
    if (!platform::FromUtf8(utf8_name, &name)) return Fail("a group name is not valid UTF-8");

    SUTransformation transform{};
    if (SUGroupGetTransform(groups[i], &transform) != SU_OK) {
      return Fail("the transformation of a group cannot be read");
    }
    const platform::Matrix3d matrix = platform::Matrix3d::FromColumnMajor(transform.values);
    if (!fileio::WriteTransformBlock(scene_file_, matrix)) return WriteFailed();

    SUEntitiesRef group_entities{0};
    if (SUGroupGetEntities(groups[i], &group_entities) != SU_OK) {
      return Fail("the entities of a group cannot be read");
    }
    // The number is the position within this collection, counted from zero: an unnamed third group
    // becomes "Group2". Groups in different collections can therefore share a name.
    const std::u16string node_name = name.empty() ? u"Group" + Decimal(i) : SanitizeName(name);
    // The transform has to be pushed before the contents are walked. If the push fails, the &&
    // skips the walk, yet PopTransform still runs, so the two must stay matched on that path too.
    const bool ok = PushTransform(matrix, "group " + platform::ToUtf8(node_name)) &&
                    WriteEntities(node_name, group_entities);
    PopTransform();
    if (!ok) return false;
  }
  return true;
}

// Same count-then-entries layout as the groups, but the count includes instances that will be
// skipped; WriteInstance writes a flag for each, so the entries still match the count.
bool CSkpConverter::WriteInstances(SUEntitiesRef entities) {
  std::size_t count = 0;
  if (SUEntitiesGetNumInstances(entities, &count) != SU_OK) count = 0;
  if (!FitsCount(count)) {
    return Fail("a collection holds more instances than the file can count");
  }
  if (!fileio::WriteCount(scene_file_, static_cast<std::uint32_t>(count))) {
    return WriteFailed();
  }
  if (count == 0) return true;

  std::vector<SUComponentInstanceRef> instances(count, SUComponentInstanceRef{0});
  std::size_t got = 0;
  if (SUEntitiesGetInstances(entities, count, instances.data(), &got) != SU_OK) {
    return Fail("the component instances of a collection cannot be read");
  }
  // As with groups, the count has already been written and must be met exactly.
  if (got != count) return Fail("the model reported inconsistent instance counts");

  for (std::size_t i = 0; i < got; ++i)
    if (!WriteInstance(instances[i])) return false;
  return true;
}

bool CSkpConverter::ReadDefinitionName(SUComponentInstanceRef instance,
                                       SUComponentDefinitionRef* definition,
                                       std::u16string* definition_name) {
  // A missing definition is not an error here: the name stays empty and the caller decides by it.
  const bool has_definition = SUComponentInstanceGetDefinition(instance, definition) == SU_OK;
  // A definition without a name counts as the empty name; a name that was given but
  // cannot be fetched or decoded fails the conversion.
  SuString name_string;
  if (name_string.Create() != SU_OK) return Fail("the model API cannot make a string");
  if (has_definition && SUComponentDefinitionGetName(*definition, name_string.Out()) == SU_OK) {
    std::string utf8_name;
    if (name_string.GetUtf8(&utf8_name) != SU_OK ||
        !platform::FromUtf8(utf8_name, definition_name)) {
      return Fail("the name of a component definition cannot be read");
    }
  }
  if (name_string.Release() != SU_OK) return Fail("the model API cannot release a string");
  return true;
}

// Writes the skipped flag, then the transform flag and block, then the definition's contents as a
// node. The contents are walked anew for each placement, so a component placed twice yields two
// subtrees with different GUID names. The component's own name goes only into the label given to
// PushTransform.
bool CSkpConverter::WriteInstance(SUComponentInstanceRef instance) {
  SUComponentDefinitionRef definition{0};
  std::u16string definition_name;
  if (!ReadDefinitionName(instance, &definition, &definition_name)) return false;
  const bool skipped = IsSkippedDefinition(definition_name);
  if (!fileio::WriteInstanceSkipped(scene_file_, skipped)) return WriteFailed();
  // The flag alone is the whole entry: no transform and no node follow it.
  if (skipped) {
    ++skipped_instances_;
    return true;
  }

  SUTransformation transform{};
  // An instance without a readable transform is still written: the flag says false, no block
  // follows and the identity is pushed.
  const bool has_transform = SUComponentInstanceGetTransform(instance, &transform) == SU_OK;
  if (!fileio::WriteInstanceHasTransform(scene_file_, has_transform)) return WriteFailed();
  platform::Matrix3d matrix;  // identity when the instance has no transformation
  if (has_transform) {
    matrix = platform::Matrix3d::FromColumnMajor(transform.values);
    if (!fileio::WriteTransformBlock(scene_file_, matrix)) return WriteFailed();
  }

  SUEntitiesRef definition_entities{0};
  if (SUComponentDefinitionGetEntities(definition, &definition_entities) != SU_OK) {
    return Fail("the entities of a component definition cannot be read");
  }
  // Above zero while the walk is inside a definition, and raised again by nested instances; groups
  // leave it alone. It must drop on failure as well, hence the result is held in ok until after
  // the pop.
  ++instance_depth_;
  const bool ok =
      PushTransform(matrix, "an instance of component " + platform::ToUtf8(definition_name)) &&
      WriteEntities(u"SKPSUComponent_" + NewGuidText(), definition_entities);
  PopTransform();
  --instance_depth_;
  return ok;
}

}  // namespace tavrin::skpimport
