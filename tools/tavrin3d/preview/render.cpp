// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/preview/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/preview/raster.h"

namespace tavrin::tool::preview {
namespace {

// A side without material: light grey in front, blue-grey behind, so that faces turned
// the wrong way show at once.
constexpr float kDefaultFront[3] = {0.86f, 0.86f, 0.84f};
constexpr float kDefaultBack[3] = {0.55f, 0.62f, 0.75f};
constexpr double kAmbient = 0.35;
// Samples per pixel side, as many as fit into this budget (at most 3 x 3).
constexpr std::uint64_t kSampleBudget = std::uint64_t{1} << 24;

// What a node's meshes are painted with. The texture is borrowed from the renderer's textures_,
// and null means plain colour.
struct Surface {
  float rgb[3];
  float opacity = 1;
  const Texture* texture = nullptr;
};

struct Batch {
  const CMeshPart* part;
  platform::Matrix3d world;
  bool back;
  std::size_t surface;
};

struct Pending {  // a see-through triangle, drawn after every opaque one
  RasterVertex v[3];
  Shade shade;
  float depth;
};

// Clamping would let NaN through, so a non-finite channel becomes mid-grey instead.
float Channel(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.5f; }

// The placement of the open node of a streamed tree: the product of the transforms of the
// nodes above it, in the order a walk of the whole tree multiplies them.
class Placements {
 public:
  void Open(const CSceneNode& node) {
    platform::Matrix3d world = worlds_.empty() ? platform::Matrix3d() : worlds_.back();
    platform::Matrix3d local;
    if (view::NodeTransform(node, &local)) world = world * local;
    worlds_.push_back(world);
  }
  void Close() { worlds_.pop_back(); }
  const platform::Matrix3d& World() const { return worlds_.back(); }

 private:
  std::vector<platform::Matrix3d> worlds_;
};

Vec3 Position(const platform::Matrix3d& m, const CMeshVertex& v) {
  platform::Point3d p{v.x, v.y, v.z};
  p.TransformBy(m);
  return {p.x, p.y, p.z};
}

bool Finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The first walk: the box of every finite vertex as placed.
class BoxWalk : public view::TreeVisitor {
 public:
  void Open(const CSceneNode& node) override { placements_.Open(node); }
  void Close() override { placements_.Close(); }
  void Faces(const CSceneNode& front, const CSceneNode& back,
             const std::vector<view::FaceSides>& /*block*/) override {
    for (const CSceneNode* side : {&front, &back})
      for (const CSceneNode& material : side->Children)
        for (const CMeshPart& part : material.Meshes) Add(part);
  }
  const Box& box() const { return box_; }

 private:
  void Add(const CMeshPart& part) {
    for (const auto& block : part.VertexBlocks) {
      for (const CMeshVertex& v : block) {
        const Vec3 p = Position(placements_.World(), v);
        if (Finite(p)) box_.Add(p);
      }
    }
  }

  Placements placements_;
  Box box_;
};

// The second walk: each node's face sides drawn as their block arrives, front sides by
// material first, then back sides, as a walk of the whole tree meets them.
class Renderer : public view::TreeVisitor {
 public:
  Renderer(const view::SceneInput& scene, const PreviewOptions& options, PreviewResult* result)
      : scene_(scene), options_(options), result_(result) {}

  void Begin(const Box& box, std::uint32_t factor) {
    camera_ = FrameBox(box, options_.view, static_cast<double>(options_.width) * factor,
                       static_cast<double>(options_.height) * factor);
    light_ = Normalized(-0.3 * camera_.right + 0.5 * camera_.up + 0.8 * camera_.toward_eye);
    raster_ = std::make_unique<Rasterizer>(options_.width, options_.height, factor, kBackground);
  }

  void Open(const CSceneNode& node) override { placements_.Open(node); }
  void Close() override { placements_.Close(); }
  void Faces(const CSceneNode& front, const CSceneNode& back,
             const std::vector<view::FaceSides>& /*block*/) override {
    for (const CSceneNode* side : {&front, &back}) {
      const bool is_back = side == &back;
      for (const CSceneNode& material : side->Children) {
        if (material.Meshes.empty()) continue;
        const std::size_t surface = SurfaceFor(material.Name, is_back);
        for (const CMeshPart& part : material.Meshes)
          DrawBatch({&part, placements_.World(), is_back, surface}, raster_.get());
      }
    }
  }

  void Finish() {
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending& a, const Pending& b) { return a.depth > b.depth; });
    for (const Pending& p : pending_) raster_->Draw(p.v[0], p.v[1], p.v[2], p.shade);
    // One pixel wide: a white model on the pale background keeps its edge in every view.
    raster_->Outline(kOutline, raster_->factor());
    result_->picture = raster_->Resolve();
  }

 private:
  // Finds or builds the surface for a material name. The side is part of the key because a name
  // without a material record falls back to a different colour in front and behind.
  std::size_t SurfaceFor(const std::u16string& name, bool back) {
    const auto key = std::make_pair(name, back);
    if (auto it = surface_index_.find(key); it != surface_index_.end()) return it->second;
    Surface s;
    const float* fallback = back ? kDefaultBack : kDefaultFront;
    std::copy(fallback, fallback + 3, s.rgb);
    if (auto it = scene_.materials.find(name); it != scene_.materials.end()) {
      const CMaterialRecord& m = it->second;
      for (int k = 0; k < 3; ++k) s.rgb[k] = Channel(m.Color[k]);
      s.opacity = std::isfinite(m.Opacity) ? std::clamp(m.Opacity, 0.0f, 1.0f) : 1.0f;
      if (options_.textures && !m.Textures.empty()) {
        s.texture = TextureFor(m.Textures[0], name);
        // The image gives the colour; the material's colour is its average.
        if (s.texture) s.rgb[0] = s.rgb[1] = s.rgb[2] = 1;
      }
    }
    surfaces_.push_back(s);
    surface_index_.emplace(key, surfaces_.size() - 1);
    return surfaces_.size() - 1;
  }

  // Loads each image once, keyed by the path found or, failing that, by the recorded path. The
  // entry starts out null and stays so on failure, so later materials with the same key get the
  // plain colour without another attempt or warning.
  const Texture* TextureFor(const CTextureRecord& record, const std::u16string& material) {
    const std::u16string path = view::FindTextureFile(record, scene_.folder);
    auto [it, inserted] = textures_.try_emplace(path.empty() ? record.ImagePath : path);
    if (!inserted) return it->second.get();
    auto texture = std::make_unique<Texture>();
    if (!path.empty() && image::LoadImageFile(path, &texture->pixels)) {
      it->second = std::move(texture);
    } else {
      result_->warnings.push_back("material \"" + platform::ToUtf8(material) + "\": texture \"" +
                                  platform::ToUtf8(record.ImagePath) +
                                  (path.empty() ? "\" not found" : "\" cannot be decoded") +
                                  ", drawn in the material's colour");
    }
    return it->second.get();
  }

  void DrawBatch(const Batch& batch, Rasterizer* raster) {
    const auto& m = batch.world.m;
    // Normals go through the cofactors of the linear part (the inverse transpose up to
    // the determinant), turned back when the placement mirrors.
    const double cof[3][3] = {
        {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2],
         m[1][0] * m[2][1] - m[1][1] * m[2][0]},
        {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
         m[0][1] * m[2][0] - m[0][0] * m[2][1]},
        {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2],
         m[0][0] * m[1][1] - m[0][1] * m[1][0]}};
    const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    // A mirror in x has cofactors diag(1, -1, -1) and det -1; the sign turns them into diag(-1, 1,
    // 1), so a normal (1, 0, 0) correctly becomes (-1, 0, 0).
    const double mirror = det < 0 ? -1 : 1;
    const Surface& surface = surfaces_[batch.surface];
    // Vertex block k belongs to triangle block k; a block without a partner is not drawn.
    const std::size_t blocks =
        std::min(batch.part->VertexBlocks.size(), batch.part->TriangleBlocks.size());
    for (std::size_t k = 0; k < blocks; ++k) {
      const auto& vertices = batch.part->VertexBlocks[k];
      // These buffers are refilled for every block, and triangle indices count from the start of
      // their own block.
      screen_.resize(vertices.size());
      usable_.resize(vertices.size());
      for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vec3 p = Position(batch.world, vertices[i]);
        usable_[i] = Finite(p);
        screen_[i] = {static_cast<float>(camera_.X(p)), static_cast<float>(camera_.Y(p)),
                      static_cast<float>(camera_.Depth(p)), 0, 0};
      }
      for (const CMeshTriangle& t : batch.part->TriangleBlocks[k]) {
        const std::uint32_t idx[3] = {t.a, t.b, t.c};
        // The range tests come first, since they guard the usable_ lookups after them. One bad
        // corner drops the whole triangle.
        if (idx[0] >= vertices.size() || idx[1] >= vertices.size() || idx[2] >= vertices.size() ||
            !usable_[idx[0]] || !usable_[idx[1]] || !usable_[idx[2]])
          continue;
        DrawTriangle(batch, surface, vertices, idx, cof, mirror, raster);
      }
    }
  }

  void DrawTriangle(const Batch& batch, const Surface& surface,
                    const std::vector<CMeshVertex>& vertices, const std::uint32_t idx[3],
                    const double cof[3][3], double mirror, Rasterizer* raster) {
    const RasterVertex* s[3] = {&screen_[idx[0]], &screen_[idx[1]], &screen_[idx[2]]};
    Vec3 stored{0, 0, 0};
    for (int j = 0; j < 3; ++j) {
      const CMeshVertex& v = vertices[idx[j]];
      stored = stored + Vec3{v.nx, v.ny, v.nz};
    }
    Vec3 normal = Normalized(mirror * Vec3{Dot({cof[0][0], cof[0][1], cof[0][2]}, stored),
                                           Dot({cof[1][0], cof[1][1], cof[1][2]}, stored),
                                           Dot({cof[2][0], cof[2][1], cof[2][2]}, stored)});
    double facing = Dot(normal, camera_.toward_eye);
    if (!(std::abs(facing) > 1e-9)) {
      // No usable normal: the winding decides (counter-clockwise round the front in the
      // triangle's own frame, so a mirroring placement turns what is seen round).
      const double area = (double{s[1]->x} - s[0]->x) * (double{s[2]->y} - s[0]->y) -
                          (double{s[1]->y} - s[0]->y) * (double{s[2]->x} - s[0]->x);
      if (area == 0 || !std::isfinite(area)) return;
      normal = camera_.toward_eye;
      facing = (area < 0 ? 1 : -1) * mirror;  // screen y runs down
      if (facing < 0) normal = -1.0 * normal;
    }
    // A front side shows when it faces the viewer, a back side when the face turns away.
    if (batch.back ? facing >= 0 : facing <= 0) return;
    const Vec3 lit_normal = batch.back ? -1.0 * normal : normal;
    const float light =
        static_cast<float>(kAmbient + (1 - kAmbient) * std::max(0.0, Dot(lit_normal, light_)));
    Shade shade;
    for (int j = 0; j < 3; ++j) shade.rgb[j] = surface.rgb[j] * light;
    shade.alpha = surface.opacity;
    shade.texture = surface.texture;
    shade.blend = surface.opacity < 1;
    RasterVertex v[3] = {*s[0], *s[1], *s[2]};
    if (surface.texture) {
      // Whole repeats dropped, so that float keeps the fraction of far-out coordinates.
      const double u0 = std::floor(vertices[idx[0]].u), v0 = std::floor(vertices[idx[0]].v);
      for (int j = 0; j < 3; ++j) {
        const double u = vertices[idx[j]].u - u0, w = vertices[idx[j]].v - v0;
        v[j].u = std::isfinite(u) ? static_cast<float>(u) : 0;
        v[j].v = std::isfinite(w) ? static_cast<float>(w) : 0;
      }
    }
    ++result_->triangles;
    if (shade.blend) {
      pending_.push_back({{v[0], v[1], v[2]}, shade, (v[0].depth + v[1].depth + v[2].depth) / 3});
    } else {
      raster->Draw(v[0], v[1], v[2], shade);
    }
  }

  const view::SceneInput& scene_;
  const PreviewOptions& options_;
  PreviewResult* result_;
  Placements placements_;
  Camera camera_;
  Vec3 light_;
  std::unique_ptr<Rasterizer> raster_;
  std::vector<Surface> surfaces_;
  std::map<std::pair<std::u16string, bool>, std::size_t> surface_index_;
  // Owns the images that Surface and Shade point to, so it has to last until the pending triangles
  // are drawn.
  std::map<std::u16string, std::unique_ptr<Texture>> textures_;
  std::vector<Pending> pending_;
  std::vector<RasterVertex> screen_;  // the current vertex block, on the picture
  std::vector<bool> usable_;
};

}  // namespace

bool RenderPreview(const std::u16string& scene_path, const PreviewOptions& options,
                   PreviewResult* result) {
  const std::uint64_t pixels = std::uint64_t{options.width} * options.height;
  if (options.width == 0 || options.height == 0 || options.width > kMaxSide ||
      options.height > kMaxSide || pixels > kMaxPixels) {
    result->error = "the picture size is out of bounds";
    return false;
  }
  std::uint32_t factor = 3;
  while (factor > 1 && pixels * factor * factor > kSampleBudget) --factor;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  view::SceneInput scene;
  BoxWalk box;
  if (!view::StreamSceneFile(scene_path, &scene, box, &result->error)) return false;
  result->box_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The materials are known now; the second walk gathers them again into a copy it drops.
  view::SceneInput again;
  Renderer renderer(scene, options, result);
  renderer.Begin(box.box(), factor);
  // The file was read whole just now: a change since then is a failure too.
  if (!view::StreamSceneFile(scene_path, &again, renderer, &result->error)) return false;
  renderer.Finish();
  return true;
}

bool WritePng(const image::Image& picture, const std::u16string& path, std::string* error) {
  std::string bytes, reason = "the picture cannot be encoded";
  if (image::EncodeImage(picture, image::Format::kPng, &bytes) &&
      platform::WriteFileAtomic(path, bytes, &reason))
    return true;
  if (error) *error = reason;
  return false;
}

}  // namespace tavrin::tool::preview
