// SPDX-License-Identifier: MIT
// Placemarks of a KMZ that share a model: it is read once and placed per placemark, and
// what they place together is bounded before more is read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "collada/loader.h"
#include "model/model.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_archive.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;

// `count` triangles, each in a plane of its own (x = i), so each is one face.
std::string Slices(int count) {
  std::string positions, p;
  for (int i = 0; i < count; ++i) {
    const std::string x = std::to_string(i);
    positions += x + " 0 0 " + x + " 1 0 " + x + " 0 1 ";
    p += std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) +
         " ";
  }
  Dae dae;
  dae.geometries = Geometry("g", positions, 3 * count, Triangles("g", "m", count, p));
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g") + "</node>";
  return dae.Text();
}

// One placemark per href, the k-th `k` metres above the first (1 m = 39.3701 inches).
std::string Kml(const std::vector<std::string>& hrefs) {
  std::string text = "<?xml version=\"1.0\"?><kml xmlns=\"http://earth.google.com/kml/2.1\">";
  for (std::size_t k = 0; k < hrefs.size(); ++k)
    text += "<Placemark><name>p" + std::to_string(k) + "</name><Model><Location><altitude>" +
            std::to_string(k) + "</altitude></Location><Link><href>" + hrefs[k] +
            "</href></Link></Model></Placemark>";
  return text + "</kml>";
}

collada::LoadResult Load(const std::string& archive, model::Model* model) {
  return collada::LoadModelBuffer(archive.data(), archive.size(), model, 1);
}

// The triangles a collection places, every group and instance under it expanded.
std::size_t Placed(const model::Model& m, model::EntitiesIndex e) {
  const model::Entities& entities = m.entities[e.value];
  std::size_t n = 0;
  for (model::FaceIndex f : entities.faces) n += m.faces[f.value].triangles.size() / 3;
  for (model::GroupIndex g : entities.groups) n += Placed(m, m.groups[g.value].entities);
  for (model::InstanceIndex i : entities.instances)
    n += Placed(m, m.definitions[m.instances[i.value].definition.value].entities);
  return n;
}

TEST(Placemarks, ARepeatedModelIsHeldOnceAndPlacedPerPlacemark) {
  TempDir dir;
  // a.dae three times, b.dae once: a's 5 faces held once, b's 2 in its group as before.
  const std::string archive = Zip(dir, {{"doc.kml", Kml({"a.dae", "b.dae", "a.dae", "a.dae"})},
                                        {"a.dae", Slices(5)},
                                        {"b.dae", Slices(2)}});
  model::Model model;
  const auto result = Load(archive, &model);
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  EXPECT_EQ(model.faces.size(), 7u);
  ASSERT_EQ(model.definitions.size(), 1u);
  EXPECT_EQ(model.instances.size(), 3u);
  const auto& top = model.entities[model::Model::kRootEntities.value].groups;
  ASSERT_EQ(top.size(), 4u);
  const std::size_t expected[] = {5, 2, 5, 5};
  for (std::size_t k = 0; k < top.size(); ++k) {
    const model::Group& group = model.groups[top[k].value];
    EXPECT_EQ(group.name, u"p" + std::u16string(1, static_cast<char16_t>(u'0' + k)));
    EXPECT_EQ(Placed(model, group.entities), expected[k]) << k;
    EXPECT_NEAR(group.transform[14], k * 39.3701, 1e-3) << k;  // k metres up, in inches
  }
  // b, named once, keeps its faces in its own group, as a KMZ of distinct models always did.
  EXPECT_EQ(model.entities[model.groups[top[1].value].entities.value].faces.size(), 2u);
}

TEST(Placemarks, WhatThePlacemarksPlaceIsBoundedBeforeMoreIsRead) {
  TempDir dir;
  // 1000 placements of 40000 triangles place 4e7, beyond 2^25 (33554432); one copy does not.
  const std::string archive = Zip(
      dir, {{"doc.kml", Kml(std::vector<std::string>(1000, "a.dae"))}, {"a.dae", Slices(40000)}});
  model::Model model;
  const auto result = Load(archive, &model);
  EXPECT_EQ(result.status, LoadStatus::kLimitExceeded);
  EXPECT_NE(result.message.find("33554432 triangles"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("1000 placements of 'a.dae'"), std::string::npos) << result.message;
}

long PeakKib() {
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : -1;
}

// How far, in KiB, a child's peak resident size grows while it loads `archive`; -1 when the
// load fails. The child starts from what the parent holds: memory the parent freed is handed
// back and the peak reset to the resident size first, so that reuse cannot hide the growth.
long PeakGrowthKibOfLoad(const std::string& archive) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    malloc_trim(0);
    if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", refs);
      std::fclose(refs);
    }
    const long before = PeakKib();
    model::Model model;
    long peak = -1;
    if (Load(archive, &model).status == LoadStatus::kOk) peak = PeakKib() - before;
    const bool sent = write(pipe_ends[1], &peak, sizeof peak) == sizeof peak;
    _exit(sent ? 0 : 1);
  }
  close(pipe_ends[1]);
  long peak = -1;
  if (child < 0 || read(pipe_ends[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(pipe_ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return peak;
}

TEST(Placemarks, AThousandPlacemarksOfOneModelCostAboutOneCopy) {
  TempDir dir;
  // Held per placemark, 1000 copies of 1000 faces would take hundreds of MiB.
  const std::string model = Slices(1000);
  const long one = PeakGrowthKibOfLoad(Zip(dir, {{"doc.kml", Kml({"a.dae"})}, {"a.dae", model}}));
  const long thousand = PeakGrowthKibOfLoad(
      Zip(dir, {{"doc.kml", Kml(std::vector<std::string>(1000, "a.dae"))}, {"a.dae", model}}));
  ASSERT_GE(one, 0);
  ASSERT_GE(thousand, 0);
  EXPECT_LT(thousand - one, 32 * 1024) << "KiB: one " << one << ", thousand " << thousand;
}

}  // namespace
}  // namespace tavrin::testing
