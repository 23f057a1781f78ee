// SPDX-License-Identifier: MIT
// The model box through a group's transform, affine and projective; a vertex that is not
// finite is refused with the model, before any box is made of it.
#include <gtest/gtest.h>

#include <limits>

#include "Tavrin3DFileSketchup/convert.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"

namespace tavrin::testing {
namespace {

TEST(ModelBox, ThroughAffineAndProjectiveTransforms) {
  const double inf = std::numeric_limits<double>::infinity();
  model::Transform shifted = Translation(10, 0, 0);
  model::Transform halved = shifted;
  halved[15] = 2;  // m[3][3]: every mapped point is divided by 2
  const struct {
    const char* name;
    model::Transform transform;
    bool infinite_vertex;
    double min[3], max[3];
  } cases[] = {
      {"affine", shifted, false, {10, 0, 0}, {11, 1, 0}},
      {"projective", halved, false, {5, 0, 0}, {5.5, 0.5, 0}},
      {"affine with an infinite vertex", shifted, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTmpDir tmp;
    CountingGuids guids;
    ModelMaker m;
    const model::EntitiesIndex group = m.AddGroup(ModelMaker::kRoot, u"G", c.transform);
    m.AddQuad(group);
    if (c.infinite_vertex) {
      model::Face f;
      for (const model::Vec3& p : {model::Vec3{0, 0, 0}, {1, 0, 0}, {inf, 1, 0}}) {
        model::FaceVertex v;
        v.position = p;
        v.normal = {0, 0, 1};
        f.vertices.push_back(v);
      }
      f.triangles = {0, 1, 2};
      m.AddFace(group, std::move(f));
    }
    ScopedModel scoped(m.model);
    std::u16string folder;
    if (c.infinite_vertex) {
      EXPECT_FALSE(SaveSKPToMod(u"/models/a.skp", &folder));
      continue;
    }
    ASSERT_TRUE(SaveSKPToMod(u"/models/a.skp", &folder)) << surface::LastError();
    const skpimport::ConversionStatistics& s = surface::LastConversionReport().statistics;
    ASSERT_TRUE(s.has_box);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.box_min[i], c.min[i]) << i;
      EXPECT_EQ(s.box_max[i], c.max[i]) << i;
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
