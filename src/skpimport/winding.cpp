// SPDX-License-Identifier: MIT
#include "skpimport/winding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tavrin::skpimport {
namespace {

// A normal at most this far from the triangle's plane (the cosine of its angle to the
// winding's normal) votes for neither side: it says nothing the rounding could not undo.
constexpr double kMinCosine = 1e-6;
// A winding no larger than this many roundings of its corners' differences is noise: the
// corners lie on one line, and which way they turn says nothing.
constexpr double kRoundings = 64 * std::numeric_limits<double>::epsilon();

struct Direction {
  double x = 0, y = 0, z = 0;
};

double Dot(const Direction& a, const Direction& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The winding's error bound: the largest coordinate times the longest edge, in roundings.
double NoiseOf(const fileio::VertexRecord* const corner[3]) {
  double largest = 0, longest = 0;
  for (int k = 0; k < 3; ++k) {
    const fileio::VertexRecord& p = *corner[k];
    const fileio::VertexRecord& q = *corner[(k + 1) % 3];
    largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    const Direction edge{q.x - p.x, q.y - p.y, q.z - p.z};
    longest = std::max(longest, std::sqrt(Dot(edge, edge)));
  }
  return kRoundings * largest * longest;
}

Direction WindingNormal(const fileio::VertexRecord& a, const fileio::VertexRecord& b,
                        const fileio::VertexRecord& c) {
  const Direction u{b.x - a.x, b.y - a.y, b.z - a.z};
  const Direction v{c.x - a.x, c.y - a.y, c.z - a.z};
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

// +1 when `normal` points the way of `winding`, -1 the other way, 0 when it says nothing
// (zero, not finite, or lying in the plane). Comparisons with NaN fail, so they give 0.
int Vote(const Direction& normal, const Direction& winding, double winding_length) {
  const double length = std::sqrt(Dot(normal, normal));
  const double dot = Dot(normal, winding);
  const double bound = kMinCosine * length * winding_length;
  if (!std::isfinite(length) || !(length > 0) || !std::isfinite(bound)) return 0;
  if (dot > bound) return 1;
  if (dot < -bound) return -1;
  return 0;
}

}  // namespace

Turn TurnOf(const fileio::VertexRecord* records, std::size_t count,
            const std::uint32_t triangle[3]) {
  for (int k = 0; k < 3; ++k)
    if (triangle[k] >= count) return Turn::kUndecided;
  const fileio::VertexRecord* corner[3] = {&records[triangle[0]], &records[triangle[1]],
                                           &records[triangle[2]]};
  const Direction winding = WindingNormal(*corner[0], *corner[1], *corner[2]);
  const double winding_length = std::sqrt(Dot(winding, winding));
  if (!std::isfinite(winding_length) || !(winding_length > NoiseOf(corner)))
    return Turn::kUndecided;
  int votes = 0;
  for (const fileio::VertexRecord* r : corner)
    votes += Vote({r->nx, r->ny, r->nz}, winding, winding_length);
  if (votes > 0) return Turn::kWithNormals;
  if (votes < 0) return Turn::kAgainstNormals;
  return Turn::kUndecided;
}

bool OrientToNormals(const fileio::VertexRecord* records, std::size_t count,
                     fileio::TriangleRecord* triangle) {
  if (TurnOf(records, count, triangle->front) != Turn::kAgainstNormals) return false;
  std::swap(triangle->front[1], triangle->front[2]);
  std::swap(triangle->back[1], triangle->back[2]);
  return true;
}

}  // namespace tavrin::skpimport
