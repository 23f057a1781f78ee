// SPDX-License-Identifier: MIT
// Handles, lists, strings and the API's lifetime.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "slapi/registry.h"
#include "slapi/slapi.h"
#include "slapi/validate.h"
#include "testkit/model_builder.h"

namespace tavrin::slapi {
namespace {

// Corners run counter-clockwise in the z = 0 plane, starting at the origin, so each coordinate is
// either 0 or size. The mesh checks below depend on that.
testkit::FaceInput Square(double size) {
  testkit::FaceInput face;
  face.outer = {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
  return face;
}

// A model with three faces, two groups, an instance and a material.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ModelBuilder b;
    material_ = *b.AddMaterial({.name = u"Red", .color = {255, 0, 0, 255}});
    testkit::FaceInput face = Square(1);
    // Only the front material is set. The back stays unset, and a later test expects SU_NO_DATA
    // for it.
    face.front_material = material_;
    // One input is added three times, so the faces differ in identity but share a material index.
    // That lets a test compare the material handles of two faces.
    for (int i = 0; i < 3; ++i) b.AddFace(testkit::ModelBuilder::Root(), face);
    b.AddGroup(testkit::ModelBuilder::Root(), u"A");
    b.AddGroup(testkit::ModelBuilder::Root(), u"B");
    b.AddInstance(testkit::ModelBuilder::Root(), b.AddDefinition(u"D"));
    // A fatal failure here makes gtest skip the test body but still run TearDown, which must
    // therefore cope with a model that was never registered.
    ASSERT_TRUE(b.Register(&model_));
    ASSERT_EQ(SUModelGetEntities(model_, &root_), SU_OK);
    std::size_t count = 0;
    ASSERT_EQ(SUEntitiesGetFaces(root_, 3, faces_, &count), SU_OK);
    ASSERT_EQ(count, 3u);
  }
  void TearDown() override {
    // A successful SUModelRelease zeroes the handle, so tests that release the model themselves do
    // not cause a second release here.
    if (model_.handle) SUModelRelease(&model_);
  }

  SUModelRef model_{};
  SUEntitiesRef root_{};
  SUFaceRef faces_[3]{};
  model::MaterialIndex material_;
};

TEST_F(ApiTest, BadHandlesAreRefused) {
  SUFaceRef face = faces_[0];
  SUMaterialRef material{};
  ASSERT_EQ(SUFaceGetFrontMaterial(face, &material), SU_OK);
  // The XOR entries flip a single bit of a valid face handle and keep the rest, so each one
  // differs from a good handle in one respect only.
  const std::uint64_t bad[] = {
      0,                                       // the invalid reference
      face.handle ^ (std::uint64_t{1} << 61),  // another kind, same owner and index
      face.handle + 1000,                      // index out of range
      face.handle ^ (std::uint64_t{1} << 40),  // no such model
      ~std::uint64_t{0},
  };
  for (std::uint64_t handle : bad) {
    SUMaterialRef m{};
    EXPECT_EQ(SUFaceGetFrontMaterial(SUFaceRef{handle}, &m), SU_INVALID_REFERENCE) << handle;
    SUMeshHelperRef mesh{};
    EXPECT_EQ(SUMeshHelperCreate(&mesh, SUFaceRef{handle}), SU_INVALID_REFERENCE);
    // A refused create must leave no handle behind that a caller could go on to use or release.
    EXPECT_EQ(mesh.handle, 0u);
  }
  // A handle of the right index and owner but another kind.
  bool use_opacity;
  EXPECT_EQ(SUMaterialGetUseOpacity(SUMaterialRef{face.handle}, &use_opacity),
            SU_INVALID_REFERENCE);
  std::size_t count;
  // Model and entities handles are separate kinds even when they concern the same model, so
  // neither is accepted in place of the other.
  EXPECT_EQ(SUEntitiesGetNumFaces(SUEntitiesRef{model_.handle}, &count), SU_INVALID_REFERENCE);
  EXPECT_EQ(SUModelGetEntities(SUModelRef{root_.handle}, &root_), SU_INVALID_REFERENCE);

  // After release, every reference into the model is stale.
  ASSERT_EQ(SUModelRelease(&model_), SU_OK);
  EXPECT_EQ(model_.handle, 0u);
  EXPECT_EQ(SUEntitiesGetNumFaces(root_, &count), SU_INVALID_REFERENCE);
  // The face and material are local copies that the release cannot zero. Their bits are the same
  // as when they worked, so the refusal has to come from the lookup.
  EXPECT_EQ(SUFaceGetFrontMaterial(face, &material), SU_INVALID_REFERENCE);
  EXPECT_EQ(SUMaterialGetUseOpacity(material, &use_opacity), SU_INVALID_REFERENCE);
  SUModelRef released{face.handle};
  EXPECT_EQ(SUModelRelease(&released), SU_INVALID_REFERENCE);
}

// The same root handle that works on the fixture's thread is refused on another one. The result
// starts as SU_OK, so the test fails unless the lambda really stores a refusal.
TEST_F(ApiTest, HandlesBelongToTheirThread) {
  SUResult from_other_thread = SU_OK;
  std::thread([&] {
    std::size_t count;
    from_other_thread = SUEntitiesGetNumFaces(root_, &count);
  }).join();
  EXPECT_EQ(from_other_thread, SU_INVALID_REFERENCE);
}

TEST_F(ApiTest, ReleasedHelpersAndStringsAreStale) {
  SUMeshHelperRef mesh{};
  ASSERT_EQ(SUMeshHelperCreate(&mesh, faces_[0]), SU_OK);
  // Release zeroes the reference it is given, so a copy of the old value is needed to show that
  // the value itself has gone stale.
  const SUMeshHelperRef copy = mesh;
  ASSERT_EQ(SUMeshHelperRelease(&mesh), SU_OK);
  EXPECT_EQ(mesh.handle, 0u);
  std::size_t count;
  EXPECT_EQ(SUMeshHelperGetNumVertices(copy, &count), SU_INVALID_REFERENCE);
  // Release takes a pointer and may write through it, so it gets a second copy while the const one
  // is kept for the check after the slot is reused.
  SUMeshHelperRef again = copy;
  EXPECT_EQ(SUMeshHelperRelease(&again), SU_INVALID_REFERENCE);
  // The slot is reused by the next helper, under a new generation.
  ASSERT_EQ(SUMeshHelperCreate(&mesh, faces_[1]), SU_OK);
  EXPECT_NE(mesh.handle, copy.handle);
  // The old copy must still fail while a live helper occupies its slot. Otherwise a stale
  // reference would silently read another face's mesh.
  EXPECT_EQ(SUMeshHelperGetNumVertices(copy, &count), SU_INVALID_REFERENCE);
  EXPECT_EQ(SUMeshHelperGetNumVertices(mesh, &count), SU_OK);
  // A helper outlives its model, with the face as it was: the square's four corners, two
  // triangles over them.
  ASSERT_EQ(SUModelRelease(&model_), SU_OK);
  EXPECT_EQ(SUMeshHelperGetNumVertices(mesh, &count), SU_OK);
  EXPECT_EQ(count, 4u);
  SUPoint3D corners[4]{};
  ASSERT_EQ(SUMeshHelperGetVertices(mesh, 4, corners, &count), SU_OK);
  ASSERT_EQ(count, 4u);
  double x = 0, y = 0;
  for (const SUPoint3D& p : corners) {
    EXPECT_TRUE((p.x == 0 || p.x == 1) && (p.y == 0 || p.y == 1) && p.z == 0);
    // Summing the coordinates checks the corners without fixing their order: x gives 0 + 1 + 1 + 0
    // = 2, and y gives 0 + 0 + 1 + 1 = 2. Exact comparison is fine for such small whole numbers.
    x += p.x;
    y += p.y;
  }
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 2);
  std::size_t indices[6]{};
  ASSERT_EQ(SUMeshHelperGetVertexIndices(mesh, 6, indices, &count), SU_OK);
  EXPECT_EQ(count, 6u);
  for (std::size_t index : indices) EXPECT_LT(index, 4u);
  EXPECT_EQ(SUMeshHelperRelease(&mesh), SU_OK);

  SUStringRef s{};
  ASSERT_EQ(SUStringCreate(&s), SU_OK);
  const SUStringRef old = s;
  ASSERT_EQ(SUStringRelease(&s), SU_OK);
  EXPECT_EQ(SUStringGetUTF16Length(old, &count), SU_INVALID_REFERENCE);
  EXPECT_EQ(SUStringSetUTF8(old, "x"), SU_INVALID_REFERENCE);
  EXPECT_EQ(SUStringGetUTF16Length(SUStringRef{mesh.handle}, &count), SU_INVALID_REFERENCE);
}

TEST_F(ApiTest, ListsStopAtTheCapacity) {
  // The count starts at a value no call here would return, so the check shows that it was written.
  std::size_t count = 99;
  SUFaceRef faces[3]{};
  // Asking for two of three faces succeeds and reports the two written. The string getters differ:
  // they return SU_INSUFFICIENT_CAPACITY when the text is cut.
  ASSERT_EQ(SUEntitiesGetFaces(root_, 2, faces, &count), SU_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(faces[2].handle, 0u);  // untouched
  EXPECT_EQ(faces[0].handle, faces_[0].handle);
  // A null array is accepted when the capacity is 0, since nothing would be stored. With a
  // capacity of 3 the same null is an error.
  EXPECT_EQ(SUEntitiesGetFaces(root_, 0, nullptr, &count), SU_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(SUEntitiesGetFaces(root_, 3, nullptr, &count), SU_NULL_ARGUMENT);
  EXPECT_EQ(SUEntitiesGetFaces(root_, 3, faces, nullptr), SU_NULL_ARGUMENT);
  // With room for four and only two groups present, the count gives the entries filled. The rest
  // of the array is uninitialised and must not be read.
  SUGroupRef groups[4];
  ASSERT_EQ(SUEntitiesGetGroups(root_, 4, groups, &count), SU_OK);
  EXPECT_EQ(count, 2u);
  SUComponentInstanceRef instances[1];
  ASSERT_EQ(SUEntitiesGetInstances(root_, 1, instances, &count), SU_OK);
  EXPECT_EQ(count, 1u);

  SUMeshHelperRef mesh{};
  ASSERT_EQ(SUMeshHelperCreate(&mesh, faces_[0]), SU_OK);
  std::size_t indices[6] = {};
  // The capacity counts single indices, not triangles: 4 of the 6 come back, which is one whole
  // triangle and the first index of the next.
  ASSERT_EQ(SUMeshHelperGetVertexIndices(mesh, 4, indices, &count), SU_OK);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(indices[4], 0u);
  SUPoint3D points[4];
  ASSERT_EQ(SUMeshHelperGetVertices(mesh, 3, points, &count), SU_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(SUMeshHelperGetNormals(mesh, 1, nullptr, &count), SU_NULL_ARGUMENT);
  SUMeshHelperRelease(&mesh);
}

TEST_F(ApiTest, MaterialHandlesIdentifyMaterials) {
  SUMaterialRef a{}, b{};
  ASSERT_EQ(SUFaceGetFrontMaterial(faces_[0], &a), SU_OK);
  ASSERT_EQ(SUFaceGetFrontMaterial(faces_[2], &b), SU_OK);
  EXPECT_EQ(a.handle, b.handle);
  EXPECT_NE(a.handle, 0u);
  // The nonzero start value shows that SU_NO_DATA also clears the output, so a caller who ignores
  // the result does not keep an old handle.
  SUMaterialRef none{123};
  EXPECT_EQ(SUFaceGetBackMaterial(faces_[0], &none), SU_NO_DATA);
  EXPECT_EQ(none.handle, 0u);
  SUTextureRef texture{};
  EXPECT_EQ(SUMaterialGetTexture(a, &texture), SU_NO_DATA);
}

// Strings: lengths without the terminator, conversions both ways, refusal of malformed
// text, fetches that never split a character.
TEST(ApiStrings, ConvertBetweenUtf8AndUtf16) {
  SUStringRef s{};
  ASSERT_EQ(SUStringCreate(&s), SU_OK);
  std::size_t length = 99;
  ASSERT_EQ(SUStringGetUTF8Length(s, &length), SU_OK);
  EXPECT_EQ(length, 0u);

  // é (2 bytes, 1 unit) and U+1D11E (4 bytes, a surrogate pair).
  const char16_t wide[] = u"a\u00e9\U0001D11E";
  ASSERT_EQ(SUStringSetUTF16(s, wide), SU_OK);
  ASSERT_EQ(SUStringGetUTF16Length(s, &length), SU_OK);
  EXPECT_EQ(length, 4u);
  ASSERT_EQ(SUStringGetUTF8Length(s, &length), SU_OK);
  EXPECT_EQ(length, 7u);
  // The capacity includes the terminator while the reported count does not: 7 bytes of text need a
  // buffer of 8.
  char narrow[8];
  std::size_t count = 0;
  ASSERT_EQ(SUStringGetUTF8(s, sizeof narrow, narrow, &count), SU_OK);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(std::string(narrow), "a\xC3\xA9\xF0\x9D\x84\x9E");

  ASSERT_EQ(SUStringSetUTF8(s, "\xE2\x82\xAC x"), SU_OK);  // the euro sign
  char16_t back[4];
  ASSERT_EQ(SUStringGetUTF16(s, 4, back, &count), SU_OK);
  EXPECT_EQ(std::u16string(back), u"\u20AC x");

  // Too small: what fits, never half a character, terminated.
  ASSERT_EQ(SUStringSetUTF16(s, wide), SU_OK);
  // The nonzero fill means the terminator has to come from the call. One of the four units is
  // reserved for it, which leaves three for text.
  char16_t cut[4] = {1, 1, 1, 1};
  EXPECT_EQ(SUStringGetUTF16(s, 4, cut, &count), SU_INSUFFICIENT_CAPACITY);
  EXPECT_EQ(count, 2u);  // the pair does not fit in the one unit left
  EXPECT_EQ(std::u16string(cut), u"a\u00e9");
  // Two bytes are left for text after the terminator. The letter a takes one, and the two-byte é
  // does not fit in the other, so the count is 1.
  char small[3] = {1, 1, 1};
  EXPECT_EQ(SUStringGetUTF8(s, 3, small, &count), SU_INSUFFICIENT_CAPACITY);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(std::string(small), "a");
  // With capacity 0 not even the terminator fits, so the answer is SU_INSUFFICIENT_CAPACITY, and
  // the null buffer is not what gets reported.
  EXPECT_EQ(SUStringGetUTF8(s, 0, nullptr, &count), SU_INSUFFICIENT_CAPACITY);
  EXPECT_EQ(SUStringGetUTF8(s, 4, nullptr, &count), SU_NULL_ARGUMENT);

  // Malformed input is refused and leaves the text as it was.
  const char* bad_utf8[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "a\xFF"};
  for (const char* text : bad_utf8) EXPECT_EQ(SUStringSetUTF8(s, text), SU_INVALID_TEXT);
  const char16_t lone_high[] = {u'a', 0xD834, u'b', 0};
  const char16_t lone_low[] = {0xDD1E, 0};
  // The unit after the high surrogate is the terminator, so the check for a low half must stop
  // there and not read on.
  const char16_t high_at_end[] = {u'a', 0xD834, 0};
  for (const char16_t* text : {lone_high, lone_low, high_at_end}) {
    EXPECT_EQ(SUStringSetUTF16(s, text), SU_INVALID_TEXT);
  }
  ASSERT_EQ(SUStringGetUTF16Length(s, &length), SU_OK);
  // Four is still the length of the earlier wide text. Storing the valid prefix "a" of a refused
  // string would have given 1.
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(SUStringSetUTF8(s, nullptr), SU_NULL_ARGUMENT);
  EXPECT_EQ(SUStringRelease(&s), SU_OK);
  EXPECT_EQ(SUStringRelease(nullptr), SU_NULL_ARGUMENT);
}

TEST(ApiLifetime, LoadingNeedsInitialisation) {
  SUModelRef model{42};
  // Initialisation is checked ahead of the path: the file does not exist, yet the result is
  // SU_NOT_INITIALIZED. The handle of 42 must be cleared as well.
  EXPECT_EQ(SUModelCreateFromFile(&model, "/nonexistent.dae"), SU_NOT_INITIALIZED);
  EXPECT_EQ(model.handle, 0u);
  EXPECT_NE(std::string(SUGetLastLoadError()), "");
  SUInitialize();
  SUInitialize();
  SUTerminate();  // still initialised: calls are counted
  EXPECT_NE(SUModelCreateFromFile(&model, "/nonexistent.dae"), SU_NOT_INITIALIZED);
  // A path is bytes: one that is not UTF-8 is looked for as it is.
  EXPECT_EQ(SUModelCreateFromFile(&model, "/nonexistent/bad\xFFpath"), SU_FILE_NOT_FOUND);
  EXPECT_EQ(SUModelCreateFromFile(&model, nullptr), SU_NULL_ARGUMENT);
  EXPECT_EQ(SUModelCreateFromBuffer(&model, nullptr, 5), SU_NULL_ARGUMENT);
  // Two initialise calls and one earlier terminate leave a count of one, so this call is the one
  // that ends initialisation.
  SUTerminate();
  SUTerminate();  // unbalanced: harmless
  EXPECT_EQ(SUModelCreateFromBuffer(&model, "x", 1), SU_NOT_INITIALIZED);
}

TEST(ApiLifetime, RegisteredModelsOutliveTerminate) {
  testkit::ModelBuilder b;
  b.AddFace(testkit::ModelBuilder::Root(), Square(2));
  SUModelRef model{};
  ASSERT_TRUE(b.Register(&model));
  // Registering through the builder works before any SUInitialize call, and the model stays usable
  // after the matching SUTerminate. Only loading is tied to the initialise count.
  SUInitialize();
  SUTerminate();
  SUModelUnits units;
  EXPECT_EQ(SUModelGetUnits(model, &units), SU_OK);
  EXPECT_EQ(units, SU_UNITS_INCHES);
  // A fatal assertion, because the next line dereferences the pointer.
  ASSERT_NE(FindModel(model), nullptr);
  EXPECT_EQ(FindModel(model)->faces.size(), 1u);
  EXPECT_EQ(SUModelRelease(&model), SU_OK);
  EXPECT_EQ(FindModel(model), nullptr);
}

// Models whose indices point nowhere or that contain themselves never reach the API.
TEST(ApiRegistry, InconsistentModelsAreRefused) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each one edits the
    // finished model directly and introduces a single defect.
    void (*spoil)(model::Model&);
  };
  const Case cases[] = {
      {"face index", [](model::Model& m) { m.entities[0].faces.push_back({7}); }},
      {"group entities", [](model::Model& m) { m.groups[0].entities = {9}; }},
      {"instance definition", [](model::Model& m) { m.instances[0].definition = {3}; }},
      {"face material",
       [](model::Model& m) { m.faces[0].front_material = model::MaterialIndex{5}; }},
      {"triangle vertex", [](model::Model& m) { m.faces[0].triangles[0] = 4; }},
      {"partial triangle", [](model::Model& m) { m.faces[0].triangles.push_back(0); }},
      {"material texture",
       [](model::Model& m) { m.materials[0].texture = model::TextureIndex{1}; }},
      {"group in itself", [](model::Model& m) { m.groups[0].entities = {0}; }},
      {"definition in itself",
       [](model::Model& m) {
         // Instance 0 places definition D. Listing it among D's own entities closes a loop, and a
         // walk that follows it would never end.
         m.entities[m.definitions[0].entities.value].instances.push_back({0});
       }},
  };
  for (const Case& c : cases) {
    // A new builder for each case keeps one case's damage out of the next, so a refusal can be put
    // down to the defect named.
    testkit::ModelBuilder b;
    b.AddMaterial({.name = u"M"});
    b.AddFace(testkit::ModelBuilder::Root(), Square(1));
    b.AddGroup(testkit::ModelBuilder::Root(), u"G");
    b.AddInstance(testkit::ModelBuilder::Root(), b.AddDefinition(u"D"));
    c.spoil(b.model());
    // Starting at 1 shows that a refused registration zeroes the reference.
    SUModelRef ref{1};
    std::string error;
    EXPECT_FALSE(b.Register(&ref, &error)) << c.name;
    EXPECT_EQ(ref.handle, 0u);
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(ApiRegistry, NestingIsLimited) {
  // The two depths lie on either side of the limit: the first must register and the second must be
  // refused.
  for (std::size_t depth : {kMaxNestingDepth - 1, kMaxNestingDepth + 5}) {
    testkit::ModelBuilder b;
    model::EntitiesIndex parent = testkit::ModelBuilder::Root();
    // Each new group's own collection becomes the parent of the next, which gives a single chain
    // of depth groups below the root.
    for (std::size_t i = 0; i < depth; ++i) parent = *b.EntitiesOf(*b.AddGroup(parent, u"g"));
    SUModelRef ref{};
    const bool ok = b.Register(&ref);
    EXPECT_EQ(ok, depth < kMaxNestingDepth) << depth;
    if (ok) SUModelRelease(&ref);
  }
}

// A chain of definitions that each place the next one twice: small to store, 2^levels
// collections to walk. Refused once the expansion passes the bound, accepted below it.
TEST(ApiRegistry, ExponentialExpansionIsRefused) {
  // Ten levels expand to 2^10 = 1024 leaf placements and must pass. Forty would give about 1.1
  // trillion, from only 41 definitions and 81 instances.
  for (int levels : {10, 40}) {
    testkit::ModelBuilder b;
    model::DefinitionIndex previous = b.AddDefinition(u"leaf");
    b.AddFace(*b.EntitiesOf(previous), Square(1));
    for (int i = 0; i < levels; ++i) {
      const model::DefinitionIndex next = b.AddDefinition(u"level");
      // Both instances place the same definition, so every level doubles the expansion but stores
      // just one more definition. Building from the leaf up means the placed definition already
      // exists.
      b.AddInstance(*b.EntitiesOf(next), previous);
      b.AddInstance(*b.EntitiesOf(next), previous);
      previous = next;
    }
    // Placing the outermost definition in the root makes the whole chain reachable from the
    // model's top level.
    b.AddInstance(testkit::ModelBuilder::Root(), previous);
    SUModelRef ref{};
    std::string error;
    const bool ok = b.Register(&ref, &error);
    EXPECT_EQ(ok, levels == 10) << levels << ": " << error;
    if (ok) SUModelRelease(&ref);
  }
}

}  // namespace
}  // namespace tavrin::slapi
