// SPDX-License-Identifier: MIT
// Geometries are built side by side and added in the walk's order: the model, its warnings
// and the failure reported are those of the one-thread load, whatever the thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "collada/loader.h"
#include "model/model.h"
#include "platform/text/utf.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using collada::LoadStatus;
using model::Model;

// Comparing the bytes also makes a NaN equal to a NaN of the same bits, which == would not, so a
// value that comes out the same in both loads is not reported as a difference.
bool Same(const model::Vec3& a, const model::Vec3& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;  // bit for bit, -0 apart from 0
}

// Every difference between two models, as text (empty when they are the same).
std::string Differences(const Model& a, const Model& b) {
  std::string out;
  // The length is tested before appending, so the text may pass 2000 characters by one entry and
  // then stops growing. The first mismatch always gets in, which is what lets an empty result
  // stand for two equal models.
  auto check = [&out](bool same, const std::string& what) {
    if (!same && out.size() < 2000) out += what + "; ";
  };
  check(a.faces.size() == b.faces.size(), "face count");
  // A difference in size is already noted above; the smaller size keeps the index inside both
  // lists. With 3 faces against 2, the text gets "face count" and faces 0 and 1 are still
  // compared.
  for (std::size_t f = 0; f < std::min(a.faces.size(), b.faces.size()); ++f) {
    const model::Face &x = a.faces[f], &y = b.faces[f];
    const std::string at = "face " + std::to_string(f);
    check(x.front_material == y.front_material && x.back_material == y.back_material,
          at + " materials");
    // The form of std::equal that takes both ends returns false when the lengths differ, so no
    // separate count check is needed and the longer list is not read past the shorter one's end.
    check(
        std::equal(x.triangles.begin(), x.triangles.end(), y.triangles.begin(), y.triangles.end()),
        at + " triangles");
    // The predicate is needed to send all four vectors of a vertex through Same; a texture
    // coordinate that changed only from 0 to -0 is therefore a difference too.
    check(std::equal(x.vertices.begin(), x.vertices.end(), y.vertices.begin(), y.vertices.end(),
                     [](const model::FaceVertex& v, const model::FaceVertex& w) {
                       return Same(v.position, w.position) && Same(v.normal, w.normal) &&
                              Same(v.front_stq, w.front_stq) && Same(v.back_stq, w.back_stq);
                     }),
          at + " vertices");
  }
  check(a.entities.size() == b.entities.size(), "entities count");
  for (std::size_t e = 0; e < std::min(a.entities.size(), b.entities.size()); ++e) {
    const model::Entities &x = a.entities[e], &y = b.entities[e];
    // The lists are compared in their order: the same faces added in another order count as a
    // difference, which is the point of comparing loads with different thread counts.
    check(x.faces == y.faces && x.groups == y.groups && x.instances == y.instances,
          "entities " + std::to_string(e));
  }
  // These three are compared by count only. What the entities refer to is covered by the lists
  // compared just above.
  check(a.groups.size() == b.groups.size() && a.definitions.size() == b.definitions.size() &&
            a.instances.size() == b.instances.size(),
        "groups, definitions or instances");
  check(a.materials.size() == b.materials.size(), "material count");
  for (std::size_t m = 0; m < std::min(a.materials.size(), b.materials.size()); ++m) {
    const model::Material &x = a.materials[m], &y = b.materials[m];
    // Colours are compared with plain ==, unlike the vertex data, so 0 and -0 pass as the same
    // here.
    check(x.name == y.name && x.kind == y.kind && x.texture == y.texture &&
              x.color.red == y.color.red && x.color.green == y.color.green &&
              x.color.blue == y.color.blue && x.color.alpha == y.color.alpha,
          "material " + std::to_string(m));
  }
  check(a.textures.size() == b.textures.size(), "texture count");
  for (std::size_t t = 0; t < std::min(a.textures.size(), b.textures.size()); ++t)
    check(a.textures[t].file_name == b.textures[t].file_name &&
              a.textures[t].s_scale == b.textures[t].s_scale &&
              a.textures[t].t_scale == b.textures[t].t_scale,
          "texture " + std::to_string(t));
  // Compares text and order alike, so two warnings that merely trade places are reported.
  check(a.warnings == b.warnings, "warnings");
  check(a.source.file_triangles == b.source.file_triangles &&
            a.source.back_copy_triangles == b.source.back_copy_triangles &&
            a.source.duplicate_triangles == b.source.duplicate_triangles,
        "triangle counts");
  return out;
}

// The models the tests have at hand: the bundled house and every shared sample.
std::vector<fs::path> ModelFiles() {
  // The bundled model is always in the list, so the test that loops over it has at least one file
  // to load even without the shared samples.
  std::vector<fs::path> files = {fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae"};
  // An empty folder must stay an empty path: joined with "samples" it would become the relative
  // path "samples" and be looked up in whatever folder the test runs from.
  const fs::path samples = SharedDir().empty() ? fs::path() : SharedDir() / "samples";
  if (!samples.empty() && fs::exists(samples))
    for (const auto& entry : fs::recursive_directory_iterator(samples)) {
      const std::string ext = entry.path().extension().string();
      // The match is case-sensitive, so a file ending in ".DAE" is passed over. The order in which
      // the folder is walked is unspecified, which does no harm because each file is compared only
      // with itself.
      if (ext == ".dae" || ext == ".kmz") files.push_back(entry.path());
    }
  return files;
}

// The load with one thread is the reference, and every other count is held against it. A file that
// does not load is still a useful case: it passes as long as status, message and whatever the
// model holds are the same each time.
TEST(GeometryBuildOrder, ModelsAreTheSameInAnyThreadCount) {
  for (const fs::path& file : ModelFiles()) {
    SCOPED_TRACE(file.string());
    const std::u16string path = platform::PathFromNative(file.string());
    Model serial;
    collada::LoadResult first;
    first = collada::LoadModelFile(path, &serial, 1);
    for (unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      // A fresh model for each count, so nothing from the previous round can hide or cause a
      // difference.
      Model model;
      const collada::LoadResult result = collada::LoadModelFile(path, &model, threads);
      EXPECT_EQ(result.status, first.status);
      EXPECT_EQ(result.message, first.message);
      // Comparing with an empty string, rather than testing for emptiness, makes the failure
      // output show the list of differences.
      EXPECT_EQ(Differences(serial, model), "");
    }
  }
}

// Geometries g1 .. gN under one node, each a square of two triangles.
std::string Squares(const std::vector<std::string>& primitives, const std::string& extra_scene = "",
                    const std::string& materials = "") {
  Dae dae;
  dae.scene = "<node name=\"SketchUp\">";
  for (std::size_t i = 0; i < primitives.size(); ++i) {
    // Ids start at 1 while the vector starts at 0: primitives[0] goes into g1, so the caller has
    // to build it with the geometry name "g1", primitives[1] with "g2", and so on.
    const std::string g = std::string("g").append(std::to_string(i + 1));
    dae.geometries += Geometry(g, kSquare, 4, primitives[i]);
    // Each instance binds the symbol "M" and no other, so a primitive that uses another symbol is
    // left unbound unless the caller edits the text afterwards.
    dae.scene += InstanceGeometry(g, Bind("M", "good"));
  }
  // The extra scene text goes after the last instance but inside the same node, so the walk gets
  // to it once g1 to gN have been reached.
  dae.scene += extra_scene + "</node>";
  dae.materials = Material("good", "Good") + materials;
  // Only "good" gets an effect. A material passed in `materials` is declared, but the effect it
  // refers to is not.
  dae.effects = Effect("good", "<lambert><diffuse><color>1 0 0 1</color></diffuse></lambert>");
  return dae.Text();
}

// The default indices cut the four corners into the triangles 0 1 2 and 0 2 3. The count is fixed
// at 2, so a replacement `p` needs six indices, and each has to be from 0 to 3 to be valid: 9, 7
// or 5 is out of range, and "x" is no index.
std::string Square(const std::string& geometry, const std::string& symbol = "M",
                   const std::string& p = "0 1 2 0 2 3") {
  return Triangles(geometry, symbol, 2, p);
}

// The message is compared whole, not searched for a part, so each case can tell exactly which of
// its two failures was reported.
struct FailureCase {
  const char* name;
  std::string text;
  LoadStatus status;
  std::string message;  // the first failure in the document's order
};

TEST(GeometryBuildOrder, TheFirstFailureInTheDocumentIsReportedInAnyThreadCount) {
  // A material whose effect is missing fails to map when a primitive bound to it is read.
  const std::string broken = Material("bad", "Bad");
  const std::string bind_bad = "<instance_material symbol=\"B\" target=\"#bad\"/>";
  // Puts a binding of "B" to the broken material after each binding of "M". The search text has to
  // match what Bind("M", "good") writes, character for character; if it does not, the document
  // comes back unchanged and "B" stays unbound.
  auto with_bad_binding = [&](std::string text) {
    const std::string from = "<instance_material symbol=\"M\" target=\"#good\"/>";
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + from.size() + bind_bad.size()))
      text.insert(at + from.size(), bind_bad);
    return text;
  };
  // Each document holds two failures with different messages, and the earlier one must win even if
  // a thread meets the later one first. In the first case g2 has index 9 and g3 has "x": the out
  // of range message shows that g2 was reported. In the last two, the broken material comes after
  // a bad index and then before one, so the expected message changes with the order.
  const FailureCase cases[] = {
      {"an earlier geometry before a later one",
       Squares({Square("g1"), Square("g2", "M", "0 1 9 0 2 3"), Square("g3", "M", "0 1 2 0 2 x")}),
       LoadStatus::kParseError, "<triangles>: index out of range"},
      {"a geometry before the walk's own later failure",
       Squares(
           {Square("g1"), Square("g2", "M", "0 1 2 0 2 7")},
           "<node name=\"later\"><matrix>1 0 0 x</matrix>" + InstanceGeometry("g1") + "</node>"),
       LoadStatus::kParseError, "<triangles>: index out of range"},
      {"a primitive before a later primitive's material",
       with_bad_binding(
           Squares({Square("g1", "M", "0 1 2 0 2 5") + Square("g1", "B")}, "", broken)),
       LoadStatus::kParseError, "<triangles>: index out of range"},
      {"a material reached in place before a later geometry",
       with_bad_binding(Squares(
           {Square("g1") + Square("g1", "B"), Square("g2", "M", "0 1 2 0 2 5")}, "", broken)),
       LoadStatus::kParseError, "<material> effect: reference '#bad-fx' names no element"},
  };
  // Edges whose positions name nothing are read past, the failure kept for the message
  // should something later stop the load.
  auto with_broken_edges = [](std::string text, const std::string& after) {
    const std::string edges =
        "<geometry id=\"e\"><mesh><vertices id=\"e-v\"><input semantic=\"POSITION\" "
        "source=\"#nothing\"/></vertices><lines count=\"1\"><input semantic=\"VERTEX\" "
        "source=\"#e-v\" offset=\"0\"/><p>0 1</p></lines></mesh></geometry>";
    const std::string group =
        "<node name=\"edges\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>" +
        InstanceGeometry("e") + "</node>";
    // Appended behind the last geometry, since only the place of the instance in the scene decides
    // when the walk reaches it.
    text.insert(text.find("</library_geometries>"), edges);
    // Despite its name, `after` is the text the new node is put in front of. It has to occur in
    // the document: with a failed search, insert would throw std::out_of_range.
    text.insert(text.find(after), group);
    return text;
  };
  const std::string edges_message = "<vertices> input: reference '#nothing' names no element";
  {
    Model model;
    const std::string text = with_broken_edges(Squares({Square("g1"), Square("g2")}),
                                               InstanceGeometry("g2", Bind("M", "good")));
    EXPECT_EQ(LoadText(text, &model, 4).status, LoadStatus::kOk);  // nothing else fails
  }
  // Both documents place the edges between g1 and g2. With the bad index in g2, the load stops
  // there but reports the edges' failure kept from before; with the bad index in g1, it stops
  // before the edges count.
  const FailureCase more[] = {
      {"edges read past before a later geometry's failure",
       with_broken_edges(Squares({Square("g1"), Square("g2", "M", "0 1 2 0 2 5")}),
                         InstanceGeometry("g2", Bind("M", "good"))),
       LoadStatus::kParseError, edges_message},
      {"a geometry's failure before edges read past",
       with_broken_edges(Squares({Square("g1", "M", "0 1 2 0 2 5"), Square("g2")}),
                         InstanceGeometry("g2", Bind("M", "good"))),
       LoadStatus::kParseError, "<triangles>: index out of range"},
  };
  // The two arrays differ in length and so in type; pointers let one loop run over both without
  // copying the documents. The arrays outlive the vector.
  std::vector<const FailureCase*> all;
  for (const FailureCase& c : cases) all.push_back(&c);
  for (const FailureCase& c : more) all.push_back(&c);
  for (const FailureCase* each : all) {
    const FailureCase& c = *each;
    SCOPED_TRACE(c.name);
    for (unsigned threads : {1u, 2u, 4u}) {
      SCOPED_TRACE(threads);
      Model model;
      const collada::LoadResult result = LoadText(c.text, &model, threads);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.message, c.message);
    }
  }
}

// Two hundred geometries whose positions all come from one long array: building them reads
// it once each, and the document's budget of work runs out some twenty geometries in, as it
// does when each is built in place.
TEST(GeometryBuildOrder, ManyGeometriesOfOneLongArrayRunOutOfWorkInAnyThreadCount) {
  std::string numbers;
  // Indices 0, 3, 6 and 9 become 1, so the first four points are all 1 0 0 and the other numbers
  // are 0. Each geometry uses only those twelve numbers, although the array holds 30000.
  for (int i = 0; i < 30000; ++i) numbers += i % 3 == 0 && i < 12 ? "1 " : "0 ";
  Dae dae;
  dae.geometries = Geometry("g0", kSquare, 4, Square("g0"));
  dae.geometries +=
      "<geometry id=\"holder\"><mesh><source id=\"big-p\"><float_array id=\"big\" "
      "count=\"30000\">" +
      numbers + "</float_array></source></mesh></geometry>";
  dae.scene = "<node name=\"SketchUp\">";
  // The loop starts at 1: g0 and the holder are defined but not placed in the scene. Each of the
  // 200 has its own source whose accessor points into the shared array, so 200 readings of 30000
  // numbers would come to six million.
  for (int i = 1; i <= 200; ++i) {
    const std::string g = std::string("g").append(std::to_string(i));
    dae.geometries += "<geometry id=\"" + g + "\"><mesh><source id=\"" + g +
                      "-p\"><technique_common><accessor source=\"#big\" count=\"4\" "
                      "stride=\"3\"/></technique_common></source><vertices id=\"" +
                      g + "-v\"><input semantic=\"POSITION\" source=\"#" + g + "-p\"/></vertices>" +
                      Square(g) + "</mesh></geometry>";
    dae.scene += InstanceGeometry(g);
  }
  dae.scene += "</node>";
  const std::string text = dae.Text();
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    Model model;
    const collada::LoadResult result = LoadText(text, &model, threads);
    // Running out of work has a status of its own, apart from a parse error, and it must not
    // depend on how many threads shared the building.
    EXPECT_EQ(result.status, LoadStatus::kLimitExceeded);
    EXPECT_EQ(result.message, "the document instances its geometry too often to be read in full");
  }
}

TEST(GeometryBuildOrder, WarningsKeepTheDocumentsOrderInAnyThreadCount) {
  // An empty element is enough to draw the warning. One stands before g2's triangles and the other
  // behind g3's, so the expected order covers both places within a geometry.
  constexpr const char* kTristrips = "<tristrips count=\"0\"/>";
  constexpr const char* kTrifans = "<trifans count=\"0\"/>";
  const std::string text =
      Squares({Square("g1", "X1"), std::string(kTristrips).append(Square("g2")),
               Square("g3", "X3").append(kTrifans)});
  // g1's and g3's unbound symbols are one kind of warning: one line, at the first's place.
  const std::vector<std::string> expected = {
      "2 warnings like this; the first: <geometry id=\"g1\">: material symbol 'X1' is not bound "
      "to a material; left without one",
      "<tristrips> is not read; left out", "<trifans> is not read; left out"};
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    Model model;
    ASSERT_EQ(LoadText(text, &model, threads).status, LoadStatus::kOk);
    EXPECT_EQ(model.warnings, expected);
    // Asserted rather than expected, because the loop below indexes the list; the size also shows
    // that the two triangles of each square end up in one face.
    ASSERT_EQ(model.faces.size(), 3u);
    ASSERT_EQ(model.entities[0].faces.size(), 3u);
    // Face numbers 0, 1, 2 in the list's order show that the faces were added as g1, g2, g3,
    // whichever was finished first.
    for (std::uint32_t f = 0; f < 3; ++f) EXPECT_EQ(model.entities[0].faces[f].value, f);
  }
}

TEST(GeometryBuildOrder, RepeatedWarningsShowOnceWithTheirCount) {
  // Five geometries (one of them placed twice) whose symbols X1..X5 are unbound, and two
  // <tristrips>: the same cause at many places, each kind shown once.
  std::vector<std::string> primitives;
  // Only g2 and g4 get the extra element. Their warnings are word for word the same and collapse
  // into one line without a count, while those about X1 to X5 differ in their names and are
  // counted.
  for (int i = 1; i <= 5; ++i)
    primitives.push_back(Square("g" + std::to_string(i), "X" + std::to_string(i)) +
                         (i % 2 == 0 ? "<tristrips count=\"0\"/>" : ""));
  // Placing g2 a second time makes six instances, yet the expected count stays at 5: the second
  // placement adds no warning.
  const std::string twice = InstanceGeometry("g2", Bind("M", "good"));
  const std::string text = Squares(primitives, twice);
  const std::vector<std::string> expected = {
      "5 warnings like this; the first: <geometry id=\"g1\">: material symbol 'X1' is not bound "
      "to a material; left without one",
      "<tristrips> is not read; left out"};
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    Model model;
    ASSERT_EQ(LoadText(text, &model, threads).status, LoadStatus::kOk);
    EXPECT_EQ(model.warnings, expected);
  }
}

}  // namespace
}  // namespace tavrin::testing
