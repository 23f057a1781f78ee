// SPDX-License-Identifier: MIT
// Damaged and hostile input: every bad reference is a clear load error, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "collada/loader.h"
#include "model/model.h"
#include "platform/thread/parallel.h"
#include "tests/support/collada_snippets.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;

// Takes the finished primitive, unlike a helper that builds one, so that a case can pass in
// malformed XML content. The primitive has to refer to geometry "g", which has four points, making
// 0 to 3 the valid indices.
std::string Square(const std::string& primitive) {
  Dae dae;
  dae.geometries = Geometry("g", kSquare, 4, primitive);
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g") + "</node>";
  return dae.Text();
}

// The geometry "g" is well formed, so a failure has to come from the scene or from the library
// nodes the case passes in.
std::string WithScene(const std::string& scene, const std::string& nodes = "") {
  Dae dae;
  dae.geometries = Geometry("g", kSquare, 4, Triangles("g", "m", 1, "0 1 2"));
  dae.scene = scene;
  dae.nodes = nodes;
  return dae.Text();
}

// Opens `depth` nodes, places the geometry in the innermost and closes them all. The matrix is the
// identity, so depth is the only thing that varies.
std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<node name=\"n\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>";
    close += "</node>";
  }
  return WithScene(open + InstanceGeometry("g") + close);
}

// One dense geometry instanced far more often than any export does.
std::string Repeated(int times) {
  // 30000 numbers are 10000 points, of which the single triangle uses three. The weight lies in
  // the points: 1000 instances stand for ten million of them, from a document that stays small.
  std::string positions;
  for (int i = 0; i < 30000; ++i) positions += "0 ";
  Dae dae;
  dae.geometries = Geometry("g", positions, 10000, Triangles("g", "m", 1, "0 1 2"));
  std::string scene = "<node name=\"SketchUp\">";
  for (int i = 0; i < times; ++i) scene += InstanceGeometry("g");
  dae.scene = scene + "</node>";
  return dae.Text();
}

// Many coplanar triangles on one edge (0-1): never in an export, quadratic if walked naively.
std::string Book(int pages) {
  std::string positions = "0 0 0 1 0 0", p;
  for (int i = 0; i < pages; ++i) {
    // Page i adds the point (0.5, i + 1, 0) as index i + 2, since 0 and 1 are the shared edge. Two
    // pages give the triangles 0 1 2 and 0 1 3, both in the plane z = 0. With 20000 pages,
    // comparing every pair on that edge would take about 200 million steps.
    positions += " 0.5 " + std::to_string(i + 1) + " 0";
    p += "0 1 " + std::to_string(i + 2) + " ";
  }
  Dae dae;
  dae.geometries = Geometry("g", positions, pages + 2, Triangles("g", "m", pages, p));
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g") + "</node>";
  return dae.Text();
}

// Changes the first occurrence only. When `from` is not there the text comes back as it was, so a
// case built on it depends on the exact spelling the snippet helpers write.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The bytes are a std::string because some inputs contain zero bytes. The name also becomes the
// test's name, so it has to be unique and made of letters, digits and underscores, as GoogleTest
// requires.
struct ErrorCase {
  const char* name;
  std::string bytes;
  LoadStatus status;
  const char* message_part;  // the message names what went wrong
};
// ctest names show the case's name, not its bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The cases run in the suite "Cases/LoadErrors", which keeps them apart from the plain tests below
// that use the name LoadErrors without this fixture.
class LoadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LoadErrors, AreReportedWithTheirKind) {
  const ErrorCase& c = GetParam();
  model::Model model;
  // A marker put in before the load: its count must still be 1 afterwards, so a failed load may
  // neither clear the warnings nor add its own.
  model.warnings.push_back("left alone on failure");
  const auto result =
      collada::LoadModelBuffer(c.bytes.data(), c.bytes.size(), &model, platform::Cores());
  EXPECT_EQ(result.status, c.status) << result.message;
  // Only a part of the message is required, so its wording can change as long as it still names
  // the culprit. The whole message is printed when a check fails.
  EXPECT_NE(result.message.find(c.message_part), std::string::npos) << result.message;
  EXPECT_EQ(model.warnings.size(), 1u);
}

// A valid triangle on the square. The cases that pass it through Replace start from a sound
// document, so the replaced text is the one thing wrong with it.
const std::string kTriangle = Triangles("g", "m", 1, "0 1 2");

// Most numbers sit just past a limit. Index 4 is one beyond four points; a count of 2 needs six
// indices and gets three; five points of stride 3 need 15 numbers where the array has 12. The huge
// offset is the largest 64-bit unsigned value, so adding to it in 64 bits would wrap round to a
// small number. The binary case gives its string lengths because a literal with zero bytes would
// otherwise be cut at the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadErrors,
    ::testing::Values(
        ErrorCase{"empty", "", LoadStatus::kUnsupportedFormat, "neither"},
        ErrorCase{"text", "hello world", LoadStatus::kUnsupportedFormat, "neither"},
        ErrorCase{"other_xml", "<?xml version=\"1.0\"?><svg/>", LoadStatus::kUnsupportedFormat,
                  "neither"},
        ErrorCase{"binary_skp",
                  std::string("\xFF\xFE\xFF\x0E", 4) +
                      std::string("S\0k\0e\0t\0c\0h\0U\0p\0 \0M\0o\0d\0e\0l\0", 28),
                  LoadStatus::kBinarySkp, "COLLADA"},
        ErrorCase{"broken_xml", "<COLLADA><asset></COLLADA>", LoadStatus::kParseError, "XML error"},
        ErrorCase{"missing_geometry", WithScene("<node>" + InstanceGeometry("nope") + "</node>"),
                  LoadStatus::kParseError, "#nope"},
        ErrorCase{"url_to_wrong_element", WithScene("<node><instance_node url=\"#g\"/></node>"),
                  LoadStatus::kParseError, "not a <node>"},
        ErrorCase{"external_url", WithScene("<node><instance_node url=\"other.dae#x\"/></node>"),
                  LoadStatus::kParseError, "other.dae#x"},
        ErrorCase{"unbound_target",
                  WithScene("<node>" + InstanceGeometry("g", Bind("m", "missing")) + "</node>"),
                  LoadStatus::kParseError, "#missing"},
        ErrorCase{"index_out_of_range", Square(Triangles("g", "m", 1, "0 1 4")),
                  LoadStatus::kParseError, "index out of range"},
        ErrorCase{"fewer_indices_than_count", Square(Triangles("g", "m", 2, "0 1 2")),
                  LoadStatus::kParseError, "fewer indices"},
        ErrorCase{"bad_index", Square(Triangles("g", "m", 1, "0 1 x")), LoadStatus::kParseError,
                  "bad index"},
        ErrorCase{"negative_index", Square(Triangles("g", "m", 1, "0 1 -2")),
                  LoadStatus::kParseError, "bad index"},
        ErrorCase{
            "accessor_beyond_array",
            Replace(Square(kTriangle), "count=\"4\" stride=\"3\"", "count=\"5\" stride=\"3\""),
            LoadStatus::kParseError, "beyond its array"},
        ErrorCase{
            "stride_too_small",
            Replace(Square(kTriangle), "count=\"4\" stride=\"3\"", "count=\"4\" stride=\"2\""),
            LoadStatus::kParseError, "stride"},
        ErrorCase{"huge_accessor_offset",
                  Replace(Square(kTriangle), "stride=\"3\"",
                          "stride=\"3\" offset=\"18446744073709551615\""),
                  LoadStatus::kParseError, "beyond its array"},
        ErrorCase{"not_a_number", Replace(Square(kTriangle), "0 0 0 1 0 0", "0 0 0 1 zero 0"),
                  LoadStatus::kParseError, "not a number"},
        ErrorCase{"infinite_number", Replace(Square(kTriangle), "0 0 0 1 0 0", "0 0 0 1 inf 0"),
                  LoadStatus::kParseError, "not a number"},
        ErrorCase{"no_vertex_input", Square("<triangles count=\"1\"><p>0 1 2</p></triangles>"),
                  LoadStatus::kParseError, "no VERTEX"},
        ErrorCase{"input_offset_too_large",
                  Replace(Square(kTriangle), "offset=\"0\"", "offset=\"100000\""),
                  LoadStatus::kParseError, "offset"},
        ErrorCase{"bad_unit", Replace(Square(kTriangle), "meter=\"0.0254\"", "meter=\"-1\""),
                  LoadStatus::kParseError, "unit"},
        ErrorCase{"instance_cycle",
                  WithScene("<node><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
                            "<instance_node url=\"#A\"/></node>",
                            "<node id=\"A\" name=\"A\"><node id=\"i\"><instance_node "
                            "url=\"#B\"/></node></node><node id=\"B\" name=\"B\"><instance_node "
                            "url=\"#A\"/></node>"),
                  LoadStatus::kLimitExceeded, "cycle"},
        ErrorCase{"nesting_too_deep", Nested(200), LoadStatus::kLimitExceeded, "deeper"},
        ErrorCase{"triangles_on_one_edge", Book(20000), LoadStatus::kLimitExceeded, "share edges"},
        ErrorCase{"geometry_instanced_too_often", Repeated(1000), LoadStatus::kLimitExceeded,
                  "too often"},
        ErrorCase{"damaged_zip", std::string("PK\x03\x04garbage", 11), LoadStatus::kParseError,
                  "archive"}),
    [](const auto& test) { return std::string(test.param.name); });

// The counterpart of the case with 200 levels, which is refused: 100 must load, so the limit has
// to stay between the two. Each level becomes one group.
TEST(LoadErrors, ModerateNestingLoads) {
  model::Model model;
  const std::string text = Nested(100);
  EXPECT_EQ(LoadText(text, &model).status, LoadStatus::kOk);
  EXPECT_EQ(model.groups.size(), 100u);
}

TEST(LoadErrors, EntitiesAreNeverExpanded) {
  // An external entity in a DOCTYPE is neither fetched nor expanded.
  Dae dae;
  dae.geometries = Geometry("g", kSquare, 4, Triangles("g", "m", 1, "0 1 2"));
  // The entity stands in a node's name because that ends up in the model, where the test can see
  // what became of it.
  dae.scene = "<node name=\"SketchUp\"><node name=\"&xxe;\">" + InstanceGeometry("g") +
              "<matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node></node>";
  std::string text = dae.Text();
  // A DOCTYPE is only allowed before the root element, hence the insertion in front of it.
  text.insert(text.find("<COLLADA"),
              "<!DOCTYPE COLLADA [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>\n");
  model::Model model;
  ASSERT_EQ(LoadText(text, &model).status, LoadStatus::kOk);
  ASSERT_EQ(model.groups.size(), 1u);
  // The reference must come through as written. The single group is the inner node; the outer one
  // named "SketchUp" makes none of its own.
  EXPECT_EQ(model.groups[0].name, u"&xxe;");
}

TEST(LoadErrors, EveryTruncationFailsCleanly) {
  Dae dae;
  dae.geometries = Geometry("g", kSquare, 4, Triangles("g", "m", 2, "0 1 2 0 2 3"));
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g") + "</node>";
  const std::string text = dae.Text();
  // Runs over each length from 0 up to one byte short of the whole, so cuts fall inside tags,
  // attributes, numbers and the closing tags. The complete text is left out because it is a valid
  // document.
  for (std::size_t size = 0; size < text.size(); ++size) {
    // A copy of exactly that size, so an overread is caught by the sanitizers.
    const std::unique_ptr<char[]> copy(new char[size + 1]);
    std::memcpy(copy.get(), text.data(), size);
    model::Model model;
    const auto result = collada::LoadModelBuffer(copy.get(), size, &model, platform::Cores());
    // Any failure status will do, since a very short prefix may not even be recognised as COLLADA
    // while a longer one is broken XML.
    EXPECT_NE(result.status, LoadStatus::kOk) << "prefix of " << size << " bytes";
  }
}

// Goes through the file entry point, as a buffer has no path to miss. A missing file has its own
// status, so a caller can tell it from a damaged one.
TEST(LoadErrors, MissingFile) {
  model::Model model;
  const auto result =
      collada::LoadModelFile(u"/nonexistent/folder/model.dae", &model, platform::Cores());
  EXPECT_EQ(result.status, LoadStatus::kFileNotFound);
}

}  // namespace
}  // namespace tavrin::testing
