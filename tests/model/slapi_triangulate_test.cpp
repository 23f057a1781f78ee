// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "model/triangulate.h"

namespace tavrin::model {
namespace {

// Checks polygon triangulation by measuring its output instead of comparing index lists, so a
// different but valid cut still passes. Points lie in one flat array, and a second array gives the
// size of each loop, the outer one first and the holes after it. SignedArea and LoopArea supply
// signs for the winding checks and sums for the coverage checks. Named polygons run as
// parameterized cases with exact counts; the later tests take loops in space, refused input,
// random garbage, random polygons with holes, and large inputs.
double SignedArea(const std::vector<model::Point2>& points, std::uint32_t a, std::uint32_t b,
                  std::uint32_t c) {
  const model::Point2 p = points[a], q = points[b], r = points[c];
  // Half the cross product of the two edges leaving p: positive for a counter-clockwise turn,
  // negative for a clockwise one, zero for a flat triangle. (0,0), (1,0), (0,1) gives 0.5.
  return 0.5 * ((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x));
}

// Shoelace sum over one loop, signed as SignedArea is. For the counter-clockwise unit square the
// four terms are 0, 1, 1 and 0, so the result is 1; clockwise it is -1.
double LoopArea(const std::vector<model::Point2>& points, std::size_t offset, std::size_t size) {
  double area = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // The modulo closes the loop from its last point to its first, within this loop's part of the
    // array. With size 0 the body never runs, so there is no modulo by zero.
    const model::Point2 a = points[offset + i], b = points[offset + (i + 1) % size];
    area += a.x * b.y - b.x * a.y;
  }
  return 0.5 * area;
}

// The loops field holds sizes, not offsets: {4, 4} makes points 0 to 3 the outer loop and 4 to 7 a
// hole. The sizes have to follow the order of the points and add up to their number.
struct PolygonCase {
  std::string name;
  std::vector<model::Point2> points;
  std::vector<std::uint32_t> loops;
  std::size_t triangles;  // expected count
};
// ctest names show the case's name, not its bytes.
void PrintTo(const PolygonCase& c, std::ostream* os) { *os << c.name; }

std::vector<model::Point2> Square(double x0, double y0, double size, bool ccw) {
  std::vector<model::Point2> s{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
  // Swapping the second and fourth corners reverses the turn while the loop still starts at (x0,
  // y0).
  if (!ccw) std::swap(s[1], s[3]);
  return s;
}

// Lays the loops end to end with no mark between them, so a case must list their sizes in the same
// order.
std::vector<model::Point2> Join(std::initializer_list<std::vector<model::Point2>> loops) {
  std::vector<model::Point2> all;
  for (const auto& loop : loops) all.insert(all.end(), loop.begin(), loop.end());
  return all;
}

class TriangulateCases : public ::testing::TestWithParam<PolygonCase> {};

// Every triangle turns as the outer loop does, and together they cover the polygon's area
// exactly (outer minus holes): no overlap, no gap.
TEST_P(TriangulateCases, CoversThePolygonInItsWinding) {
  const PolygonCase& c = GetParam();
  std::vector<std::uint32_t> triangles;
  ASSERT_TRUE(Triangulate(std::span<const model::Point2>(c.points), c.loops, &triangles));
  ASSERT_EQ(triangles.size(), 3 * c.triangles);
  // The sign is kept for the winding check below; the area sums take absolute values, so a hole
  // may turn either way.
  const double outer = LoopArea(c.points, 0, c.loops[0]);
  double expected = std::abs(outer);
  std::size_t offset = c.loops[0];
  // The comma steps run left to right: offset moves past hole i before i grows. For sizes {6, 4,
  // 4} the holes start at 6 and 10.
  for (std::size_t i = 1; i < c.loops.size(); offset += c.loops[i], ++i) {
    expected -= std::abs(LoopArea(c.points, offset, c.loops[i]));
  }
  double covered = 0;
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    // This has to stop the test before SignedArea indexes the points with a bad value.
    for (int k = 0; k < 3; ++k) ASSERT_LT(triangles[t + k], c.points.size());
    const double area = SignedArea(c.points, triangles[t], triangles[t + 1], triangles[t + 2]);
    // The product is positive when both areas have the same sign, so one check serves both
    // windings of the outer loop; a flat triangle gives 0 and fails.
    EXPECT_GT(area * outer, 0) << "triangle " << t / 3 << " is flat or reversed";
    covered += std::abs(area);
  }
  EXPECT_NEAR(covered, expected, 1e-9 * std::abs(outer));
}

// A ring of n points gives n - 2 triangles, and bridging to a hole repeats two points, so the
// usual count is points + 2 * holes - 2: HolesAligned has 14 + 4 - 2 = 16. Repeated points drop
// out, which leaves ClosingCopyAndRepeats 4 points and 2 triangles. In HoleTouchingOuter the
// touching corner is itself the joint, so one point repeats and 7 + 1 - 2 = 6. GoogleTest needs
// the names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Polygons, TriangulateCases,
    ::testing::Values(
        PolygonCase{"Triangle", {{0, 0}, {1, 0}, {0, 1}}, {3}, 1},
        PolygonCase{"SquareCcw", Square(0, 0, 1, true), {4}, 2},
        PolygonCase{"SquareCw", Square(0, 0, 1, false), {4}, 2},
        // An L: one reflex corner.
        PolygonCase{"Concave", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {6}, 4},
        // A comb whose teeth force ears to be refused.
        PolygonCase{"Comb",
                    {{0, 0},
                     {5, 0},
                     {5, 3},
                     {4, 3},
                     {4, 1},
                     {3, 1},
                     {3, 3},
                     {2, 3},
                     {2, 1},
                     {1, 1},
                     {1, 3},
                     {0, 3}},
                    {12},
                    10},
        // A point on an edge is used, never as a flat triangle.
        PolygonCase{"CollinearOnEdge", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}, {5}, 3},
        PolygonCase{
            "ManyCollinear",
            {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
            {10},
            8},
        PolygonCase{
            "ClosingCopyAndRepeats", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {6}, 2},
        PolygonCase{
            "HoleSameWinding", Join({Square(0, 0, 4, true), Square(1, 1, 2, true)}), {4, 4}, 8},
        PolygonCase{"HoleOppositeWinding",
                    Join({Square(0, 0, 4, false), Square(1, 1, 2, true)}),
                    {4, 4},
                    8},
        PolygonCase{
            "TwoHolesInARow",
            Join({{{0, 0}, {7, 0}, {7, 3}, {0, 3}}, Square(1, 1, 1, true), Square(4, 1, 1, false)}),
            {4, 4, 4},
            14},
        // Holes level with each other and with outer vertices: bridges meet coincident
        // points.
        PolygonCase{"HolesAligned",
                    Join({{{0, 0}, {9, 0}, {9, 2}, {6, 2}, {6, 3}, {0, 3}},
                          {{1, 1}, {2, 1}, {2, 2}, {1, 2}},
                          {{4, 1}, {5, 1}, {5, 2}, {4, 2}}}),
                    {6, 4, 4},
                    16},
        // A hole whose corner touches the outer edge: the corner splits that edge.
        PolygonCase{"HoleTouchingOuter",
                    Join({Square(0, 0, 4, true), {{0, 1}, {1, 2}, {1, 1}}}),
                    {4, 3},
                    6}),
    [](const auto& test) { return test.param.name; });

TEST(Triangulate, SpaceLoopsFollowTheOuterWinding) {
  // A square in the x = 1 plane, seen from +x counter-clockwise, with a hole.
  const std::vector<model::Vec3> points{{1, 0, 0}, {1, 4, 0}, {1, 4, 4}, {1, 0, 4},
                                        {1, 1, 1}, {1, 2, 1}, {1, 2, 2}, {1, 1, 2}};
  const std::vector<std::uint32_t> loops{4, 4};
  std::vector<std::uint32_t> triangles;
  ASSERT_TRUE(Triangulate(std::span<const model::Vec3>(points), loops, &triangles));
  ASSERT_EQ(triangles.size(), 3u * 8);
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    // A reversed triangle would give x = -1. Triangles of different areas share one expected
    // value, so the normal has to come back at unit length.
    const model::Vec3 n = PolygonNormal(std::vector<model::Vec3>{
        points[triangles[t]], points[triangles[t + 1]], points[triangles[t + 2]]});
    EXPECT_NEAR(n.x, 1, 1e-12);
  }
  const model::Vec3 n = PolygonNormal(std::span<const model::Vec3>(points).first(4));
  EXPECT_NEAR(n.x, 1, 1e-12);
}

TEST(Triangulate, RefusesWhatHasNoArea) {
  struct Case {
    std::vector<model::Point2> points;
    std::vector<std::uint32_t> loops;
  };
  const double nan = std::nan("");
  // Sizes {3, 0xFFFFFFFF} add up to 2 in 32 bits, which would seem to fit three points, so the sum
  // must not wrap. With 1e300 the coordinates are finite, but their product exceeds a double and
  // becomes infinite.
  const Case cases[] = {
      {{}, {}},
      {{{0, 0}, {1, 1}}, {2}},
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {4}},       // collinear
      {{{0, 0}, {0, 0}, {0, 0}}, {3}},               // one point
      {{{0, 0}, {1, 0}, {0, 1}}, {4}},               // sizes beyond the points
      {{{0, 0}, {1, 0}, {0, 1}}, {3, 0xFFFFFFFFu}},  // overflowing sizes
      {{{0, 0}, {nan, 0}, {0, 1}}, {3}},
      {{{0, 0}, {1e300, 0}, {0, 1e300}}, {3}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> triangles;
    EXPECT_FALSE(Triangulate(std::span<const model::Point2>(c.points), c.loops, &triangles));
    // The vector starts empty, so this holds a refusal to leaving no partial output behind.
    EXPECT_TRUE(triangles.empty());
  }
}

// Random, self-crossing loops with holes anywhere: must end, stay in range and never
// emit a flat triangle.
TEST(Triangulate, GarbageEndsWithIndicesInRange) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-10, 10);
  // Sizes from 0 up also give empty loops and loops of one or two points, the outer one included.
  std::uniform_int_distribution<std::uint32_t> size(0, 40);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint32_t> loops(1 + round % 4);
    std::vector<model::Point2> points;
    for (std::uint32_t& loop : loops) {
      loop = size(random);
      for (std::uint32_t i = 0; i < loop; ++i) {
        // Coarse coordinates make repeats and collinear runs common.
        points.push_back({std::round(coordinate(random)), std::round(coordinate(random))});
      }
    }
    std::vector<std::uint32_t> triangles;
    // The result is ignored because garbage may be refused or accepted; the checks below hold for
    // an empty list too.
    Triangulate(std::span<const model::Point2>(points), loops, &triangles);
    ASSERT_EQ(triangles.size() % 3, 0u);
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
      for (int k = 0; k < 3; ++k) ASSERT_LT(triangles[t + k], points.size());
      // Coordinates are small whole numbers, so the area is computed without rounding and
      // comparing with exactly 0 is sound. The sign is left open, as a self-crossing loop has no
      // single winding.
      EXPECT_NE(SignedArea(points, triangles[t], triangles[t + 1], triangles[t + 2]), 0);
    }
  }
}

// Random star-shaped outer loops around a grid of square and diamond holes whose corners
// share rows with each other: exact cover, right winding, every point used.
TEST(Triangulate, RandomPolygonsWithHoles) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> radius(5, 10);
  std::uniform_int_distribution<int> step(1, 4);
  std::bernoulli_distribution coin;
  for (int round = 0; round < 200; ++round) {
    PolygonCase c{"random", {}, {}, 0};
    // Gives 8 to 47 vertices. With 8 of them at the smallest radius, 5, the edges stay 5 *
    // cos(22.5°), about 4.62, from the centre, while the farthest possible hole corner, (2.5,
    // 2.5), is about 3.54 away.
    const std::uint32_t outer = 8 + round % 40;  // enough to keep the holes inside
    for (std::uint32_t i = 0; i < outer; ++i) {
      const double angle = 2 * M_PI * i / outer;
      const double r = radius(random);
      c.points.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    if (coin(random)) std::reverse(c.points.begin(), c.points.end());
    c.loops.push_back(outer);
    std::size_t holes = 0;
    for (int cell = 0; cell < 16; ++cell) {
      if (!coin(random)) continue;
      // The remainder picks the column and the integer quotient the row: cell 6 has its centre at
      // (0.7, -0.7). Centres are 1.4 apart and h is at most 0.4, so neighbouring holes keep a gap
      // of at least 0.6.
      const double cx = -2.1 + 1.4 * (cell % 4), cy = -2.1 + 1.4 * (cell / 4);
      const double h = 0.1 * step(random);
      std::vector<model::Point2> hole =
          coin(random)
              ? std::vector<model::Point2>{{cx - h, cy - h},
                                           {cx + h, cy - h},
                                           {cx + h, cy + h},
                                           {cx - h, cy + h}}
              : std::vector<model::Point2>{{cx, cy - h}, {cx + h, cy}, {cx, cy + h}, {cx - h, cy}};
      if (coin(random)) std::reverse(hole.begin(), hole.end());
      c.points.insert(c.points.end(), hole.begin(), hole.end());
      c.loops.push_back(4);
      ++holes;
    }
    // The most triangles possible, by the count used for the named cases: 8 outer points and 3
    // holes give 20 + 6 - 2 = 24. The checks below allow one fewer per hole, so 21 to 24.
    c.triangles = c.points.size() + 2 * holes - 2;
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::uint32_t> triangles;
    ASSERT_TRUE(Triangulate(std::span<const model::Point2>(c.points), c.loops, &triangles));
    // A bridge that runs along another hole's edge costs a triangle, never a point.
    ASSERT_LE(triangles.size(), 3 * c.triangles);
    ASSERT_GE(triangles.size(), 3 * (c.triangles - holes));
    std::vector<bool> used(c.points.size());
    for (std::uint32_t i : triangles) used[i] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    const double outer_area = LoopArea(c.points, 0, outer);
    double expected = std::abs(outer_area), covered = 0;
    for (std::size_t i = 1, offset = outer; i < c.loops.size(); offset += c.loops[i], ++i) {
      expected -= std::abs(LoopArea(c.points, offset, c.loops[i]));
    }
    for (std::size_t t = 0; t < triangles.size(); t += 3) {
      const double area = SignedArea(c.points, triangles[t], triangles[t + 1], triangles[t + 2]);
      ASSERT_GT(area * outer_area, 0);
      covered += std::abs(area);
    }
    EXPECT_NEAR(covered, expected, 1e-9 * expected);
  }
}

TEST(Triangulate, LargeLoopsFinish) {
  // A star of many spikes: every other vertex reflex.
  std::vector<model::Point2> points;
  // The count is even so that long and short radii still alternate where the last vertex meets the
  // first.
  const std::uint32_t n = 4000;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * i / n;
    const double radius = i % 2 ? 1.0 : 2.0;
    points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  }
  std::vector<std::uint32_t> triangles;
  const std::vector<std::uint32_t> loops{n};
  ASSERT_TRUE(Triangulate(std::span<const model::Point2>(points), loops, &triangles));
  EXPECT_GT(triangles.size(), 0u);

  // A sieve: a square with ten thousand small holes, beyond the work allowed.
  points = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  std::vector<std::uint32_t> sieve{4};
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      // The last hole starts at 9 * 99 + 1 = 892 and ends at 893, inside the square; holes 1 wide
      // at a pitch of 9 never touch.
      const double x = 9.0 * i + 1, y = 9.0 * j + 1;
      points.insert(points.end(), {{x, y}, {x + 1, y}, {x, y + 1}});
      sieve.push_back(3);
    }
  }
  // The vector is reused, so clearing it makes sure the indices checked below come from the sieve
  // alone.
  triangles.clear();
  ASSERT_TRUE(Triangulate(std::span<const model::Point2>(points), sieve, &triangles));
  for (std::uint32_t i : triangles) ASSERT_LT(i, points.size());
}

}  // namespace
}  // namespace tavrin::model
