// SPDX-License-Identifier: MIT
// CSkpConverter: the state of one conversion of a model into a scene file (".mod"), and
// the walk that writes it through the model API (slapi.h). One converter serves one
// conversion; the entry point constructs it, calls Convert once and destroys it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "fileio/scene_records.h"
#include "platform/file/file_growth.h"
#include "platform/geometry/matrix3d.h"
#include "platform/process/cancellation.h"
#include "platform/thread/thread_budget.h"
#include "skpimport/exported_textures.h"
#include "skpimport/material_names.h"
#include "skpimport/texture_jobs.h"
#include "skpimport/texture_report.h"
#include "slapi/slapi.h"

namespace tavrin::skpimport {

struct FaceMesh;  // a face's working lists (faces.cpp)

// Definition name of the person figure the stock template places in every new model;
// instances of it are left out of the scene file.
inline constexpr std::u16string_view kScaleFigureName = u"Derrick";
// Definitions whose names start with this prefix are left out too.
inline constexpr std::u16string_view kSkippedDefinitionPrefix = u"Rodeo#";

// "_" -> "-", "." -> "@", " " -> "#"; every other code unit stays in its place.
std::u16string SanitizeName(std::u16string_view text);

// The reason of a conversion whose texture image (named by its final path) was not
// written; `encoding` when the image could not be encoded in the format its name asks for,
// else `reason`, the system's.
std::string TextureWriteFailure(const std::u16string& path, bool encoding,
                                const std::string& reason);

// True when instances of a definition of this name are left out of the scene file.
bool IsSkippedDefinition(std::u16string_view definition_name);

// Replaces the model loading of Convert (SUModelCreateFromFile) when it is set; tests hand
// in models made in memory this way (the test kit's SetModelSourceForTesting).
using ModelSource = std::function<SUResult(const std::u16string& model_path, SUModelRef* model)>;
ModelSource& ModelSourceOverride();

// Most bytes one conversion may write (scene file, index file and images together):
// 8 GiB. A model that expands beyond it, or beyond the free space where the output goes,
// is refused before anything is written.
inline constexpr std::uint64_t kMaxOutputBytes = std::uint64_t{8} << 30;
// What replaces kMaxOutputBytes when not 0 (the test kit sets it).
std::atomic<std::uint64_t>& OutputLimitOverride();

// Figures of one conversion, for the tool's summary. Not part of the file formats.
struct ConversionStatistics {
  std::uint32_t nodes = 0;
  std::uint64_t faces = 0;
  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
  std::uint64_t materials = 0;  // distinct materials met on front sides
  std::uint64_t textures_exported = 0;
  std::uint32_t skipped_instances = 0;
  bool has_box = false;
  double box_min[3] = {0, 0, 0};
  double box_max[3] = {0, 0, 0};
  std::vector<TextureExport> texture_exports;  // in order of export
  ModelNotes notes;
  // Whether the back blocks carry each face's own back material.
  bool back_materials = false;
  // Faces written whose back material looks other than their front (colour, opacity or
  // texture), a face painted only on its back among them: what the front-on-both-sides
  // default does not show.
  std::uint64_t faces_with_different_back = 0;
};

class CSkpConverter {
 public:
  using TextureMap = ExportedTextures;
  using TextureNames = std::vector<std::u16string>;

  // `threads`: what the conversion may use, for the model's load and the texture exports.
  explicit CSkpConverter(const platform::ThreadBudget& threads)
      : load_threads_(threads.threads), texture_jobs_(threads.texture_workers) {}
  ~CSkpConverter() = default;  // the scene file closes with its object
  CSkpConverter(const CSkpConverter&) = delete;
  CSkpConverter& operator=(const CSkpConverter&) = delete;

  // Where one conversion writes.
  struct Target {
    std::u16string scene_path;
    // Made by Convert, receives the exported images.
    std::u16string texture_folder;
    // The folder that the image paths in the scene file name (the texture folder's
    // final place); empty for texture_folder itself.
    std::u16string named_texture_folder;
    // Asked once the model is loaded and before anything is written, with the bytes the
    // conversion expects to write; false (with a reason) refuses the conversion.
    std::function<bool(std::uint64_t bytes, std::string* reason)> check_room;
    // A reader that follows the scene file as it is written; when it accepts buffers
    // (asked after check_room), it takes the bytes from the writer's.
    platform::FileGrowth* scene_reader = nullptr;
    // Each face's back block from its own back material (the no-material block where it has
    // none), back-side textures exported like front ones, and back corners whose texture
    // coordinates differ from their front vertex's given vertex records of their own. Off:
    // the front material on both sides.
    bool back_materials = false;
    // Raised, it stops the conversion at the next safe point (between geometries of the
    // load, faces and nodes of the walk, texture images) with platform::kInterruptedReason.
    platform::Cancellation cancel;
  };

  // Loads the model at `model_path`, then writes the whole scene file for it; `file_name`
  // is the model's file name (F). True only when the scene file was written and closed
  // whole. On false, FailureReason() says why.
  bool Convert(const std::u16string& model_path, const std::u16string& file_name,
               const Target& target);

  // Bytes that writing the loaded model would take: scene file, index file and images,
  // every instance expanded. Saturates at UINT64_MAX.
  std::uint64_t ExpectedOutputBytes(SUEntitiesRef root);

  // The first reason of a failed Convert, empty after a successful one.
  const std::string& FailureReason() const { return error_; }
  ConversionStatistics Statistics() const;
  // Wall-clock seconds the model took to load.
  double LoadSeconds() const { return load_seconds_; }
  // Seconds the system took to take the scene file's bytes (platform::BinaryFile::
  // WriteSeconds), once the scene file is closed.
  double SceneWriteSeconds() const { return scene_write_seconds_; }

 private:
  // The steps of Convert; each needs the scene file, the transform stack and the texture
  // lists in the state the steps before it left them.

  // One NODE record: name, face block, group block, instance block.
  bool WriteEntities(const std::u16string& name, SUEntitiesRef entities);
  bool WriteGroups(SUEntitiesRef entities);
  bool WriteInstances(SUEntitiesRef entities);
  // One INSTANCE record: skipped flag, transform, the definition's NODE.
  bool WriteInstance(SUComponentInstanceRef instance);
  bool ReadDefinitionName(SUComponentInstanceRef instance, SUComponentDefinitionRef* definition,
                          std::u16string* definition_name);

  // The face block of one collection; shows "A_"/"B_" + material name when a side's
  // material block fails.
  bool WriteFaces(SUEntitiesRef entities);
  // One face of it: its two material blocks, its triangulation, its records.
  bool WriteFace(SUFaceRef face, FaceMesh& mesh);
  bool WriteFaceRecords(const fileio::VertexRecord* records, std::size_t vertex_count,
                        const fileio::TriangleRecord* triangles, std::size_t triangle_count);
  // A face met again (its definition placed once more): its records as first written, and
  // its model-API positions for the box under this placement's transform.
  bool WriteKnownFace(std::uint64_t face);
  void KeepFace(std::uint64_t face, const FaceMesh& mesh, std::size_t box_points);
  // Maps a point of the innermost collection into model coordinates and grows the box.
  void ExtendModelBox(double x, double y, double z);
  // Grows the box by a point already in model coordinates.
  void AddBoxPoint(double x, double y, double z);

  // Which of a face's materials a block is written from.
  enum class FaceSide { kFront, kBack };
  // The material block of one face side, from the face's material of side `read`.
  bool WriteFaceMaterial(CMaterialRecord* record, SUMaterialRef* material, std::u16string* name,
                         SUFaceRef face, TextureMap& texture_map, TextureNames& texture_names,
                         FaceSide read = FaceSide::kFront);
  // Its steps, after the has-material flag: the id and the (unique, sanitized) name, the
  // colour, the texture block and the opacity; `own_name` is the unsanitized unique name.
  bool WriteMaterialName(CMaterialRecord* record, SUMaterialRef material, std::u16string* name,
                         std::u16string* own_name);
  bool WriteMaterialColor(CMaterialRecord* record, SUMaterialRef material,
                          const std::u16string& own_name);
  bool WriteMaterialTexture(CMaterialRecord* record, SUMaterialRef material,
                            const std::u16string& own_name, TextureMap& texture_map,
                            TextureNames& texture_names, FaceSide read);
  bool WriteMaterialOpacity(CMaterialRecord* record, SUMaterialRef material,
                            const std::u16string& own_name);

  // Steps of Convert between loading the model and closing the scene file.
  bool LoadModel(const std::u16string& model_path, SUModelRef* model);
  bool WriteModel(const std::u16string& file_name, const Target& target, SUModelRef model);
  // False (with the reason) when the placement composed with the enclosing ones is not
  // finite; `what` names the group or instance. The transform is pushed either way.
  bool PushTransform(const platform::Matrix3d& m, const std::string& what);
  void PopTransform();
  // Waits for the texture workers and completes each export's report from what they left.
  // False when an image could not be written: the conversion then fails as if the walk
  // had stopped at that export.
  bool FinishTextureReports();
  // Keeps the first reason of a failure; returns false.
  bool Fail(std::string reason);
  // True once the caller asked the conversion to stop, after Fail with the stop's reason.
  bool StopRequested();
  bool WriteFailed();
  // The image path of a material's texture (`material_name`: the material's unique name):
  // the file already exported for that texture or for the same bytes, else a new export.
  bool TextureImagePath(SUTextureRef texture, const std::u16string& material_name,
                        CTextureRecord* texture_record, TextureMap& texture_map,
                        TextureNames& texture_names, FaceSide read);
  // First export of an image: renumbered name, `bytes` (what TextureFileBytes gave:
  // `bytes_result`) handed to the workers to be written and reduced (`ticket`: its outcome).
  bool ExportTexture(SUResult bytes_result, model::SharedBytes bytes, std::u16string* file_name,
                     std::u16string* path, const TexturePerfectParam& settings,
                     TextureNames& texture_names, std::size_t* ticket);

  TextureMap texture_map_;
  MaterialNames material_names_;  // every material's own name, made before the walk
  TextureNames texture_names_;
  std::u16string texture_folder_;        // where images are written
  std::u16string named_texture_folder_;  // what the scene file names as their folder
  fileio::CDataFile scene_file_;
  std::uint32_t box_point_count_ = 0;
  bool box_finite_ = true;  // false once a vertex mapped to a value that is not finite
  std::uint32_t node_count_ = 0;
  double base_point_[3] = {0, 0, 0};
  double box_max_[3] = {0, 0, 0};
  double box_min_[3] = {0, 0, 0};
  // The transform stack as the products of its entries, outermost first: entry k maps the
  // k-th nested collection into model coordinates, so every vertex costs one transform.
  std::vector<platform::Matrix3d> stack_products_;

  // The records of faces inside component definitions, by face handle: a definition placed
  // many times is triangulated once. Held in three lists, bounded by kKeptFaceBytes (faces
  // past it are read again each time).
  struct KeptFace {
    std::size_t first_record, first_triangle, first_point;
    std::uint32_t vertex_count, triangle_count, point_count;
  };
  std::unordered_map<std::uint64_t, KeptFace> kept_faces_;
  std::vector<fileio::VertexRecord> kept_records_;
  std::vector<fileio::TriangleRecord> kept_triangles_;
  std::vector<platform::Point3d> kept_points_;
  static constexpr std::size_t kKeptFaceBytes = std::size_t{256} << 20;
  std::uint32_t instance_depth_ = 0;  // component instances the walk is inside

  // Working state beyond the members above: the first failure's reason; figures.
  std::u16string scene_path_;
  std::string error_;
  std::uint64_t faces_ = 0, triangles_ = 0, vertices_ = 0;
  std::uint32_t skipped_instances_ = 0;
  double load_seconds_ = 0;
  double scene_write_seconds_ = 0;
  std::unordered_set<std::uint64_t> material_handles_;  // distinct materials met on fronts
  std::vector<TextureExport> texture_exports_;
  std::vector<std::size_t> texture_tickets_;  // the outcome of each export, by index
  ModelNotes notes_;

  // The material block of a material as every meeting after the first writes it (the
  // first may export and renumber its texture), on either side, by handle. An entry without
  // bytes: met once.
  struct MaterialBlocks {
    std::vector<std::uint8_t> bytes;
    std::u16string name;    // the sanitized name, for the failure message
    bool on_front = false;  // counted among the materials met on front sides
  };
  std::unordered_map<std::uint64_t, MaterialBlocks> material_blocks_;
  // The two material blocks of a face, from the cache when its materials are known.
  bool WriteFaceMaterials(SUFaceRef face);
  // One side's block (`back_block`: the second) from the face's material of side `read`,
  // `material` (handle 0: none).
  bool WriteSideBlock(SUFaceRef face, FaceSide read, bool back_block, SUMaterialRef material);
  // Whether a back material (on a face with this front one, handle 0: none) looks other
  // than the front by colour, opacity or texture; remembered per pair.
  bool BackLooksOther(SUMaterialRef front, SUMaterialRef back);
  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
      return std::hash<std::uint64_t>()(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
  };
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, bool, PairHash> back_looks_other_;
  // With back materials: back corners whose texture coordinates differ from those of the
  // front vertex they share get vertex records of their own, appended after the front's;
  // returns the new vertex count.
  std::size_t SplitBackCorners(std::vector<fileio::VertexRecord>& records, std::size_t vertex_count,
                               std::vector<fileio::TriangleRecord>& triangles,
                               std::size_t triangle_count);
  std::unordered_map<std::uint64_t, std::uint32_t> split_first_;  // its working lists
  std::vector<std::uint32_t> split_front_, split_back_;
  std::vector<std::uint8_t> split_is_extra_;
  std::vector<fileio::VertexRecord> split_extra_;
  // With back materials: each triangle's back triple from the back's own triangulation, and
  // the vertices only it uses appended to `records` (their number added to vertex_count).
  bool ReadOwnBack(SUMeshHelperRef mesh, const std::vector<std::size_t>& indices,
                   std::vector<fileio::VertexRecord>& records, std::size_t* vertex_count,
                   std::vector<fileio::TriangleRecord>& triangles, std::size_t triangle_count);
  std::vector<std::size_t> back_indices_;  // its working lists
  std::vector<SUPoint3D> back_positions_, back_front_stq_, back_back_stq_;
  std::vector<SUVector3D> back_normals_;
  static constexpr std::size_t kMaxFaceVertices = 0xFFFFFFFFu;
  bool back_materials_ = false;
  std::uint64_t faces_with_different_back_ = 0;

  const unsigned load_threads_;  // the threads of the model's load
  platform::Cancellation cancel_;
  // Writes and reductions of the exported textures; the converter's end waits for them,
  // so they overlap the rest of the conversion but not what comes after it.
  TextureJobs texture_jobs_;
  // The texture settings, read at the first export (see materials.cpp).
  std::optional<TexturePerfectParam> texture_settings_;
};

}  // namespace tavrin::skpimport
