// SPDX-License-Identifier: MIT
// The model API under the converter's call pattern: per face, both material sides and the
// whole mesh helper sequence, over a model of about a million triangles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/triangulate.h"
#include "slapi/slapi.h"
#include "testkit/model_builder.h"

namespace tavrin::slapi {
namespace {

// Times two things: a walk over every face of a generated model through the C-style SU calls, and
// the triangulation of one polygon with a hole by a direct call. BuildModel lays out the quads and
// registers the model; WalkFaces fetches the face list once, then reads material data and a fresh
// mesh helper for each face inside the timed loop. TriangulateRings shares no state with it.
constexpr int kQuads = 500000;

// Returns a registered model that the caller has to release, as WalkFaces does after its loop.
SUModelRef BuildModel() {
  testkit::ModelBuilder b;
  std::vector<model::MaterialIndex> materials;
  for (int i = 0; i < 200; ++i) {
    materials.push_back(*b.AddMaterial(
        {.name = u"Material_" + std::u16string(1, u'a' + i % 26), .color = {200, 100, 50, 255}}));
  }
  testkit::FaceInput quad;
  for (int i = 0; i < kQuads; ++i) {
    // Integer arithmetic puts the unit quads on a grid 1000 wide and 500 deep: i = 1234 gives x =
    // 234, y = 1.
    const double x = i % 1000, y = i / 1000;
    quad.outer = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
    quad.front_material = materials[i % materials.size()];
    quad.front_mapping = testkit::PlanarMapping{};
    b.AddFace(testkit::ModelBuilder::Root(), quad);
  }
  SUModelRef model{};
  b.Register(&model);
  return model;
}

void WalkFaces(benchmark::State& state) {
  const SUModelRef model = BuildModel();
  SUEntitiesRef root{};
  SUModelGetEntities(model, &root);
  std::size_t face_count = 0;
  SUEntitiesGetNumFaces(root, &face_count);
  std::vector<SUFaceRef> faces(face_count);
  SUEntitiesGetFaces(root, faces.size(), faces.data(), &face_count);
  // These buffers live outside the timed loop and keep their capacity, so equal-sized quads stop
  // causing allocations after the first.
  std::vector<std::size_t> indices;
  std::vector<SUPoint3D> points, front, back;
  std::vector<SUVector3D> normals;
  std::u16string name;
  for (auto _ : state) {
    double sum = 0;
    for (SUFaceRef face : faces) {
      for (int side = 0; side < 2; ++side) {
        SUMaterialRef material{};
        if (SUFaceGetFrontMaterial(face, &material) != SU_OK) continue;
        SUStringRef s{};
        SUStringCreate(&s);
        SUMaterialGetName(material, &s);
        std::size_t length = 0, count = 0;
        SUStringGetUTF16Length(s, &length);
        // One unit more than the reported length, for the terminator.
        name.assign(length + 1, u'\0');
        SUStringGetUTF16(s, name.size(), name.data(), &count);
        SUStringRelease(&s);
        SUColor color;
        SUMaterialGetColor(material, &color);
        SUTextureRef texture{};
        SUMaterialGetTexture(material, &texture);
        SUMaterialType type;
        SUMaterialGetType(material, &type);
        bool use_opacity = false;
        SUMaterialGetUseOpacity(material, &use_opacity);
      }
      SUMeshHelperRef mesh{};
      SUMeshHelperCreate(&mesh, face);
      std::size_t triangles = 0, vertices = 0, count = 0;
      SUMeshHelperGetNumTriangles(mesh, &triangles);
      indices.resize(3 * triangles);
      SUMeshHelperGetVertexIndices(mesh, indices.size(), indices.data(), &count);
      SUMeshHelperGetNumVertices(mesh, &vertices);
      points.resize(vertices);
      normals.resize(vertices);
      front.resize(vertices);
      back.resize(vertices);
      SUMeshHelperGetVertices(mesh, vertices, points.data(), &count);
      SUMeshHelperGetNormals(mesh, vertices, normals.data(), &count);
      SUMeshHelperGetFrontSTQCoords(mesh, vertices, front.data(), &count);
      SUMeshHelperGetBackSTQCoords(mesh, vertices, back.data(), &count);
      // Without this release each pass would leave 500,000 helpers behind.
      SUMeshHelperRelease(&mesh);
      // Uses a little of the results so the work has a visible effect; the index 0 relies on every
      // face having vertices.
      sum += points[0].x + front[0].y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["faces"] = static_cast<double>(faces.size());
  // The rate is faces times iterations over time, then inverted to seconds per face: 500,000
  // faces, 10 iterations and 1 s give 2e-7, or 200 ns.
  state.counters["ns_per_face"] = benchmark::Counter(
      static_cast<double>(faces.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // SUModelRelease takes a pointer to a mutable ref, and model is const, hence the copy.
  SUModelRef release = model;
  SUModelRelease(&release);
}
BENCHMARK(WalkFaces)->Unit(benchmark::kMillisecond);

// Polygons as SketchUp draws circles with holes: 24-gons with a 12-gon hole.
void TriangulateRings(benchmark::State& state) {
  std::vector<model::Vec3> points;
  for (int i = 0; i < 24; ++i) {
    const double a = 2 * M_PI * i / 24;
    points.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
  }
  // The hole is shifted by 1 along x and spans -2 to 4, well inside the outer ring of radius 10.
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * M_PI * i / 12;
    points.push_back({3 * std::cos(a) + 1, 3 * std::sin(a), 0});
  }
  // Loop lengths in the order of the points, outer ring first; they must add up to points.size(),
  // 36.
  const std::vector<std::uint32_t> loops{24, 12};
  std::vector<std::uint32_t> triangles;
  for (auto _ : state) {
    triangles.clear();
    Triangulate(std::span<const model::Vec3>(points), loops, &triangles);
    benchmark::DoNotOptimize(triangles.data());
  }
  // One item is one whole polygon, not one triangle.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TriangulateRings);

}  // namespace
}  // namespace tavrin::slapi

BENCHMARK_MAIN();
