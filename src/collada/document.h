// SPDX-License-Identifier: MIT
// One COLLADA document being mapped onto a Model: the parsed XML, its id index, the change
// of basis, the first error and the caches that make every element map once.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "collada/basis.h"
#include "collada/image_info.h"
#include "collada/image_source.h"
#include "collada/loader.h"
#include "collada/texture_scale.h"
#include "model/model.h"

namespace tavrin::collada {

class Document {
 public:
  // `threads` and `cancel`: the load's (see LoadModelFile), at least 1 thread.
  Document(model::Model* model, ImageSource* images, unsigned threads,
           platform::Cancellation cancel = {})
      : model_(model),
        images_(images),
        threads_(threads),
        cancel_(cancel),
        average_jobs_(std::make_shared<AverageJobs>(AverageThreads(threads))) {}

  model::Model& model() { return *model_; }
  ImageSource* images() { return images_; }
  // The threads the load may use, the loading one among them.
  unsigned threads() const { return threads_; }
  // Whether the caller asked the load to stop; safe from any of the load's threads.
  bool StopRequested() const { return cancel_.Requested(); }
  // Records that the load stopped on request; false.
  bool FailInterrupted() { return Fail(LoadStatus::kInterrupted, platform::kInterruptedReason); }
  const Basis& basis() const { return basis_; }
  void set_basis(const Basis& basis) { basis_ = basis; }
  bool old_exporter() const { return old_exporter_; }
  void set_old_exporter(bool old) { old_exporter_ = old; }

  // Records the first failure; always returns false so callers can `return Fail(...)`.
  bool Fail(LoadStatus status, std::string message);
  bool Failed() const { return error_.status != LoadStatus::kOk; }
  const LoadResult& error() const { return error_; }
  // The failure recorded so far, which is cleared (so that one found earlier in the
  // document's order can be recorded instead).
  LoadResult TakeError() { return std::exchange(error_, LoadResult{}); }
  // Adds a warning, once per message. Messages that differ only in what they quote or
  // count (a node's name, an id, a number) are one kind: a kind met again shows once, as
  // "N warnings like this; the first: MESSAGE".
  void Warn(std::string message);

  // Indexes every element's id (one pass, no recursion).
  void IndexIds(pugi::xml_node root);
  // The element a "#id" url names, which must be a `element`; an empty node after Fail().
  pugi::xml_node Resolve(const char* url, const char* element, const char* where);
  // The same without recording anything: an empty node and `*problem` on failure. Safe to
  // call from several threads while nothing changes the document.
  pugi::xml_node Find(const char* url, const char* element, const char* where,
                      std::string* problem) const;
  pugi::xml_node FindId(std::string_view id) const;
  // What the <triangles> elements' counts add up to (unchecked: only a reservation hint).
  std::uint64_t declared_triangles() const { return declared_triangles_; }

  // Materials map once each; nullopt for SketchUp's default materials.
  bool MaterialFor(pugi::xml_node material, std::optional<model::MaterialIndex>* out);
  // The colour of every textured material: its image's average, decoded once per image
  // path on threads of its own from when the image is read (see materials.cpp), left
  // pending in the model (Model::pending_colors). After the materials are mapped.
  void AverageTextureColors();
  // Notes a face that uses the material and sets its texture's s and t scale to the one
  // the largest area of its faces shares so far (see texture_scale.h).
  void NoteTexturedFace(std::optional<model::MaterialIndex> material, const model::Face& face,
                        bool back);

  // Definitions: one per <node> an <instance_node> reaches, built on first use.
  std::unordered_map<const void*, model::DefinitionIndex>& definitions() { return definitions_; }
  std::vector<std::uint8_t>& definition_state() { return definition_state_; }

  // Numbers and indices parsed across the document. Honest files read each list once;
  // a geometry instanced over and over is cut off once the work exceeds a few times the
  // document's size.
  void SetWorkBudget(std::uint64_t budget) { work_left_ = budget; }
  bool Spend(std::uint64_t work);
  std::uint64_t work_left() const { return work_left_; }
  // The failure of running out of work.
  bool FailWork();

  std::uint64_t file_triangles = 0;
  std::uint64_t back_copy_triangles = 0;
  std::uint64_t duplicate_triangles = 0;

 private:
  model::Model* model_;
  ImageSource* images_;
  unsigned threads_;
  platform::Cancellation cancel_;
  Basis basis_;
  bool old_exporter_ = false;
  std::uint64_t work_left_ = ~std::uint64_t{0};
  std::uint64_t declared_triangles_ = 0;
  LoadResult error_;
  // Warnings by kind (see Warn): where the kind's line is, its first message and count.
  struct WarningKind {
    std::size_t at = 0;
    std::string first;
    std::size_t count = 0;
  };
  std::unordered_map<std::string, WarningKind> warning_kinds_;
  std::unordered_set<std::string> warned_;  // every message met
  std::unordered_map<std::string_view, pugi::xml_node> ids_;
  std::unordered_map<const void*, std::optional<model::MaterialIndex>> materials_;
  std::vector<TextureScale> texture_scales_;  // by texture
  // Each image file is read once, however many materials use it.
  struct ReadImage {
    model::SharedBytes bytes;
    bool outside = false;  // from outside the folder of the model's file
    std::uint32_t width = 0, height = 0;
    std::size_t average = 0;  // its job in average_jobs_
  };
  std::unordered_map<std::string, ReadImage> read_images_;  // by path as written
  // Why a texture's image was not taken: its kind, and the reason its warning shows.
  struct TextureRefusal {
    model::TextureProblemKind kind = model::TextureProblemKind::kImageMissing;
    std::string reason;
  };
  // The steps of MaterialFor for a <texture> of material `name`, the material being mapped
  // (whose index is the next one): its image is taken and added as the material's texture,
  // or the problem is noted and the material left untextured.
  void MapTexture(pugi::xml_node effect, pugi::xml_node profile, pugi::xml_node texture,
                  const char* name, bool has_color, model::Material* material);
  // The image at `path` as the document writes it, read once per path; false with why not.
  bool TakeImage(const std::string& path, const char* name, ReadImage* image,
                 TextureRefusal* refusal);
  void AddTexture(const std::string& path, const ReadImage& image, model::Material* material);
  struct PendingAverage {
    std::uint32_t material;
    std::size_t average;  // the job of its image
  };
  std::vector<PendingAverage> averages_;
  std::shared_ptr<AverageJobs> average_jobs_;
  std::unordered_map<const void*, model::DefinitionIndex> definitions_;
  std::vector<std::uint8_t> definition_state_;  // 0 new, 1 being built, 2 built
};

// Text helpers shared by the mapping passes.
std::u16string ToName(const char* utf8);
// The file an <image> names, percent-decoded and trimmed ("" when it names none).
std::string ImageFilePath(pugi::xml_node image);
// Every file the document's image libraries name, as image sources are asked for them.
std::vector<std::string> NamedImageFiles(pugi::xml_node collada);
bool ParseFixedDoubles(pugi::xml_node element, double* out, std::size_t count);

}  // namespace tavrin::collada
