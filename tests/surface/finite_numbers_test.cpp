// SPDX-License-Identifier: MIT
// Numbers that are finite but huge: a unit, a placement or a position that would turn the
// model into infinities or NaN is refused with what it is, and nothing is written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/output_fixture.h"

namespace tavrin::testing {
namespace {

TEST(FiniteNumbers, HugeUnitIsRefused) {
  ScopedTmpDir tmp;
  const fs::path model = tmp.path() / "in" / "huge.dae";
  WriteModel(model, 1, "Alpha", "a.png", 10);
  std::string text = ReadFileBytes(model);
  const std::string unit = "<unit meter=\"0.0254\" name=\"inch\"/>";
  text.replace(text.find(unit), unit.size(), "<unit meter=\"1e308\" name=\"big\"/>");
  WriteFileBytes(model, text);
  EXPECT_FALSE(Convert(model));
  EXPECT_TRUE(Contains(surface::LastError(), "meter=\"1e308\"")) << surface::LastError();
  EXPECT_EQ(Names(tmp.path() / "huge.dae"), std::vector<std::string>{".tavrin3d.lock"});
}

model::Transform Scale(double s) {
  model::Transform t = model::kIdentityTransform;
  t[0] = t[5] = t[10] = s;
  return t;
}

TEST(FiniteNumbers, PlacementsAndPositionsThatOverflowAreRefused) {
  const struct {
    const char* what;
    model::Transform outer, inner;
    double x;  // where the quad lies
    const char* reason;
  } cases[] = {
      // Each matrix is finite; their product is not.
      {"composed scales", Scale(1e308), Scale(1e308), 0, "placement of group Inner"},
      {"translated far", Translation(1e308, 0, 0), Translation(1e308, 0, 0), 0,
       "placement of group Inner"},
      // A finite placement that carries a finite position past the largest number.
      {"position moved out", Scale(10), model::kIdentityTransform, 1e308,
       "beyond any finite coordinate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTmpDir tmp;
    ModelMaker m;
    const auto outer = m.AddGroup(ModelMaker::kRoot, u"Outer", c.outer);
    const auto inner = m.AddGroup(outer, u"Inner", c.inner);
    m.AddQuad(inner, std::nullopt, {c.x, 0, 0});
    ScopedModel model(m.model);
    std::u16string folder;
    EXPECT_FALSE(SaveSKPToMod(u"/m/far.skp", &folder));
    EXPECT_TRUE(Contains(surface::LastError(), c.reason)) << surface::LastError();
    EXPECT_EQ(Names(tmp.path() / "far.skp"), std::vector<std::string>{".tavrin3d.lock"});
  }
  // Values that are not finite are refused when a model is taken by the model API.
  ModelMaker m;
  m.AddQuad(m.AddGroup(ModelMaker::kRoot, u"G", Translation(HUGE_VAL, 0, 0)));
  model::Model copy = m.model;
  SUModelRef ref{0};
  std::string error;
  EXPECT_FALSE(slapi::RegisterModel(std::move(copy), &ref, &error));
  EXPECT_TRUE(Contains(error, "transformation entry inf")) << error;
  model::FaceVertex nan_vertex;
  nan_vertex.position.y = NAN;
  m.model.faces[0].vertices[1] = nan_vertex;
  m.model.groups[0].transform = model::kIdentityTransform;
  EXPECT_FALSE(slapi::RegisterModel(std::move(m.model), &ref, &error));
  EXPECT_TRUE(Contains(error, "vertex coordinate nan")) << error;
}

}  // namespace
}  // namespace tavrin::testing
