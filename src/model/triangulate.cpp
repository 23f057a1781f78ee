// SPDX-License-Identifier: MIT
#include "model/triangulate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin::model {
namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Point-in-triangle tests allowed per polygon before the clipper gives up on finding true
// ears and fans the rest: keeps hostile loops from taking cubic time.
constexpr std::uint64_t kTestBudget = std::uint64_t{1} << 26;

// > 0 when a, b, c turn counter-clockwise.
double Cross(Point2 a, Point2 b, Point2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool SamePoint(Point2 a, Point2 b) { return a.x == b.x && a.y == b.y; }

struct Node {
  Point2 p;
  std::uint32_t index = 0;  // into the caller's points
  std::uint32_t prev = kNone, next = kNone;
};

// The polygon as one ring of linked nodes, counter-clockwise (mirrored when the outer
// loop runs clockwise, so that emitted triangles keep the outer loop's winding).
class EarClipper {
 public:
  EarClipper(std::span<const Point2> points, bool mirror, double eps)
      : points_(points), mirror_(mirror), eps_(eps) {}

  // Links points[offset, offset + size) into a ring without repeated points; kNone when
  // fewer than three remain.
  std::uint32_t AddLoop(std::size_t offset, std::size_t size) {
    const std::size_t first = nodes_.size();
    for (std::size_t i = offset; i < offset + size; ++i) {
      Point2 p = points_[i];
      if (mirror_) p.y = -p.y;
      if (nodes_.size() > first && SamePoint(nodes_.back().p, p)) continue;
      nodes_.push_back({p, static_cast<std::uint32_t>(i)});
    }
    while (nodes_.size() - first > 1 && SamePoint(nodes_.back().p, nodes_[first].p)) {
      nodes_.pop_back();
    }
    const std::size_t count = nodes_.size() - first;
    if (count < 3) {
      nodes_.resize(first);
      return kNone;
    }
    for (std::size_t i = 0; i < count; ++i) {
      Node& node = nodes_[first + i];
      node.prev = static_cast<std::uint32_t>(first + (i + count - 1) % count);
      node.next = static_cast<std::uint32_t>(first + (i + 1) % count);
    }
    return static_cast<std::uint32_t>(first);
  }

  double RingArea(std::uint32_t start) const {
    double area = 0;
    std::uint32_t n = start;
    do {
      const Point2 a = nodes_[n].p, b = nodes_[nodes_[n].next].p;
      area += (a.x - b.x) * (a.y + b.y);
      n = nodes_[n].next;
    } while (n != start);
    return area * 0.5;
  }

  void Reverse(std::uint32_t start) {
    std::uint32_t n = start;
    do {
      Node& node = nodes_[n];
      std::swap(node.prev, node.next);
      n = node.prev;  // the old next
    } while (n != start);
  }

  std::uint32_t Rightmost(std::uint32_t start) const {
    std::uint32_t best = start, n = start;
    do {
      const Point2 p = nodes_[n].p, b = nodes_[best].p;
      if (p.x > b.x || (p.x == b.x && p.y < b.y)) best = n;
      n = nodes_[n].next;
    } while (n != start);
    return best;
  }

  double X(std::uint32_t n) const { return nodes_[n].p.x; }
  double Y(std::uint32_t n) const { return nodes_[n].p.y; }

  // Joins the hole ring at `hole` (its rightmost node) into the ring at `outer` by a
  // bridge to an outer node visible from it.
  void Bridge(std::uint32_t outer, std::uint32_t hole) {
    std::uint32_t target = FindBridgeTarget(outer, hole);
    if (!LocallyInside(target, nodes_[hole].p)) {
      // Earlier bridges leave coincident nodes; take the copy whose corner faces the hole.
      std::uint32_t n = outer;
      do {
        if (SamePoint(nodes_[n].p, nodes_[target].p) && LocallyInside(n, nodes_[hole].p)) {
          target = n;
          break;
        }
        n = nodes_[n].next;
        ++budget_;
      } while (n != outer);
    }
    Split(target, hole);
  }

  // Whether the work allowed for this polygon is used up.
  bool Exhausted() const { return budget_ >= kTestBudget; }

  // Clips ears from the ring at `start` until one triangle is left.
  void Clip(std::uint32_t start, std::vector<std::uint32_t>* triangles) {
    std::size_t count = 0;
    std::uint32_t n = start;
    do {
      ++count;
      n = nodes_[n].next;
    } while (n != start);

    std::uint32_t cur = start, stop = start;
    while (count > 3) {
      if (Exhausted()) {
        Fan(cur, triangles);
        return;
      }
      const std::uint32_t next = nodes_[cur].next;
      if (IsEar(cur)) {
        Emit(cur, triangles);
        Remove(cur);
        --count;
        cur = nodes_[next].next;
        stop = cur;
        continue;
      }
      cur = next;
      if (cur == stop) {
        cur = Fallback(cur, triangles);
        --count;
        stop = cur;
      }
    }
    if (Cross(nodes_[nodes_[cur].prev].p, nodes_[cur].p, nodes_[nodes_[cur].next].p) > eps_) {
      Emit(cur, triangles);
    }
  }

 private:
  std::uint32_t FindBridgeTarget(std::uint32_t outer, std::uint32_t hole) {
    const Point2 m = nodes_[hole].p;
    double best_x = std::numeric_limits<double>::infinity();
    std::uint32_t target = kNone;
    std::uint32_t a = outer;
    do {
      const std::uint32_t b = nodes_[a].next;
      const Point2 pa = nodes_[a].p, pb = nodes_[b].p;
      if (pa.y == pb.y) {
        if (pa.y == m.y) {
          for (std::uint32_t e : {a, b}) {
            if (nodes_[e].p.x >= m.x && nodes_[e].p.x < best_x) best_x = nodes_[e].p.x, target = e;
          }
        }
      } else if (m.y >= std::min(pa.y, pb.y) && m.y <= std::max(pa.y, pb.y)) {
        const double x = pa.x + (m.y - pa.y) * (pb.x - pa.x) / (pb.y - pa.y);
        if (x >= m.x && x < best_x) {
          best_x = x;
          if (m.y == pa.y) {
            target = a;
          } else if (m.y == pb.y) {
            target = b;
          } else {
            target = pa.x > pb.x ? a : b;
          }
        }
      }
      a = b;
      ++budget_;
    } while (a != outer);

    if (target == kNone) return Nearest(outer, m);  // the hole is not inside: any bridge
    const Point2 hit{best_x, m.y};
    const Point2 t = nodes_[target].p;
    if (SamePoint(t, hit)) return target;
    // Another vertex inside the triangle (hole point, hit, target) may hide the target:
    // take the one closest in angle to the ray.
    const bool ccw = Cross(m, hit, t) >= 0;
    const Point2 tri[3] = {m, ccw ? hit : t, ccw ? t : hit};
    double best_tan = std::abs(t.y - m.y) / (t.x - m.x);
    std::uint32_t n = outer;
    do {
      const Point2 p = nodes_[n].p;
      if (n != target && p.x > m.x && !SamePoint(p, t) && InTriangle(tri[0], tri[1], tri[2], p)) {
        const double tan = std::abs(p.y - m.y) / (p.x - m.x);
        if (tan < best_tan || (tan == best_tan && p.x < nodes_[target].p.x)) {
          best_tan = tan;
          target = n;
        }
      }
      n = nodes_[n].next;
      ++budget_;
    } while (n != outer);
    return target;
  }

  std::uint32_t Nearest(std::uint32_t outer, Point2 m) {
    std::uint32_t best = outer, n = outer;
    double best_d = std::numeric_limits<double>::infinity();
    do {
      const double dx = nodes_[n].p.x - m.x, dy = nodes_[n].p.y - m.y;
      if (dx * dx + dy * dy < best_d) best_d = dx * dx + dy * dy, best = n;
      n = nodes_[n].next;
      ++budget_;
    } while (n != outer);
    return best;
  }

  // Whether the segment from node `a` towards `p` starts inside the polygon.
  bool LocallyInside(std::uint32_t a, Point2 p) const {
    const Point2 prev = nodes_[nodes_[a].prev].p, at = nodes_[a].p, next = nodes_[nodes_[a].next].p;
    const bool left_of_in = Cross(prev, at, p) >= 0, left_of_out = Cross(at, next, p) >= 0;
    // A convex corner's inside is where both edges agree, a reflex corner's where either does.
    return Cross(prev, at, next) >= 0 ? left_of_in && left_of_out : left_of_in || left_of_out;
  }

  // Links a -> b and the copies b' -> a', so that the ring runs a, b, (b's loop), b', a', ...
  void Split(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t a2 = static_cast<std::uint32_t>(nodes_.size());
    const std::uint32_t b2 = a2 + 1;
    const Node copy_a = nodes_[a], copy_b = nodes_[b];
    nodes_.push_back(copy_a);
    nodes_.push_back(copy_b);
    const std::uint32_t an = nodes_[a].next, bp = nodes_[b].prev;
    nodes_[a].next = b;
    nodes_[b].prev = a;
    nodes_[a2].next = an;
    nodes_[an].prev = a2;
    nodes_[b2].next = a2;
    nodes_[a2].prev = b2;
    nodes_[bp].next = b2;
    nodes_[b2].prev = bp;
  }

  static bool InTriangle(Point2 a, Point2 b, Point2 c, Point2 p) {
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
  }

  bool IsEar(std::uint32_t b) {
    const std::uint32_t a = nodes_[b].prev, c = nodes_[b].next;
    const Point2 pa = nodes_[a].p, pb = nodes_[b].p, pc = nodes_[c].p;
    if (Cross(pa, pb, pc) <= eps_) return false;
    const double min_x = std::min({pa.x, pb.x, pc.x}), max_x = std::max({pa.x, pb.x, pc.x});
    const double min_y = std::min({pa.y, pb.y, pc.y}), max_y = std::max({pa.y, pb.y, pc.y});
    for (std::uint32_t n = nodes_[c].next; n != a; n = nodes_[n].next) {
      ++budget_;
      const Point2 p = nodes_[n].p;
      if (p.x < min_x || p.x > max_x || p.y < min_y || p.y > max_y) continue;
      if (SamePoint(p, pa) || SamePoint(p, pb) || SamePoint(p, pc)) continue;
      if (InTriangle(pa, pb, pc, p)) return false;
    }
    return true;
  }

  // No ear in a whole pass: drop a flat vertex, else clip a convex one regardless of what
  // it covers (the loop crosses itself), else drop `cur`. Returns where to go on.
  std::uint32_t Fallback(std::uint32_t cur, std::vector<std::uint32_t>* triangles) {
    std::uint32_t n = cur;
    do {
      if (std::abs(Turn(n)) <= eps_) return Remove(n);
      n = nodes_[n].next;
      ++budget_;
    } while (n != cur);
    do {
      if (Turn(n) > eps_) {
        Emit(n, triangles);
        return Remove(n);
      }
      n = nodes_[n].next;
      ++budget_;
    } while (n != cur);
    return Remove(cur);
  }

  // What is left once the budget is spent: a fan of the turns that are not degenerate.
  void Fan(std::uint32_t cur, std::vector<std::uint32_t>* triangles) {
    const std::uint32_t pivot = nodes_[cur].prev;
    for (std::uint32_t n = cur; nodes_[n].next != pivot; n = nodes_[n].next) {
      if (Cross(nodes_[pivot].p, nodes_[n].p, nodes_[nodes_[n].next].p) > eps_) {
        triangles->insert(triangles->end(),
                          {nodes_[pivot].index, nodes_[n].index, nodes_[nodes_[n].next].index});
      }
    }
  }

  double Turn(std::uint32_t n) const {
    return Cross(nodes_[nodes_[n].prev].p, nodes_[n].p, nodes_[nodes_[n].next].p);
  }

  void Emit(std::uint32_t b, std::vector<std::uint32_t>* triangles) const {
    triangles->insert(triangles->end(), {nodes_[nodes_[b].prev].index, nodes_[b].index,
                                         nodes_[nodes_[b].next].index});
  }

  std::uint32_t Remove(std::uint32_t n) {
    const std::uint32_t prev = nodes_[n].prev, next = nodes_[n].next;
    nodes_[prev].next = next;
    nodes_[next].prev = prev;
    return next;
  }

  std::span<const Point2> points_;
  bool mirror_;
  double eps_;
  std::vector<Node> nodes_;
  std::uint64_t budget_ = 0;
};

double LoopArea(std::span<const Point2> loop) {
  double area = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Point2 a = loop[i], b = loop[(i + 1) % loop.size()];
    area += (a.x - b.x) * (a.y + b.y);
  }
  return area * 0.5;
}

}  // namespace

bool Triangulate(std::span<const Point2> points, std::span<const std::uint32_t> loop_sizes,
                 std::vector<std::uint32_t>* triangles) {
  if (loop_sizes.empty() || points.size() >= kNone / 2) return false;
  std::uint64_t total = 0;
  for (std::uint32_t size : loop_sizes) total += size;
  if (total > points.size()) return false;
  points = points.first(static_cast<std::size_t>(total));

  double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x;
  double min_y = min_x, max_y = max_x;
  for (Point2 p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
  }
  const double extent = std::max(max_x - min_x, max_y - min_y);
  if (!(extent > 0) || !std::isfinite(extent * extent)) return false;
  // Turns smaller than this, relative to the polygon's size, count as straight.
  const double eps = extent * extent * 1e-14;

  const double outer_area = LoopArea(points.first(loop_sizes[0]));
  if (!(std::abs(outer_area) > eps)) return false;
  EarClipper clipper(points, outer_area < 0, eps);
  const std::uint32_t outer = clipper.AddLoop(0, loop_sizes[0]);
  if (outer == kNone) return false;

  std::vector<std::uint32_t> holes;
  std::size_t offset = loop_sizes[0];
  for (std::size_t i = 1; i < loop_sizes.size(); offset += loop_sizes[i], ++i) {
    const std::uint32_t hole = clipper.AddLoop(offset, loop_sizes[i]);
    if (hole == kNone) continue;
    const double area = clipper.RingArea(hole);
    if (std::abs(area) <= eps) continue;  // a slit: nothing to cut out
    if (area > 0) clipper.Reverse(hole);
    holes.push_back(clipper.Rightmost(hole));
  }
  // Rightmost holes first, so that each bridge runs to a ring that already holds the
  // holes to its right.
  std::sort(holes.begin(), holes.end(), [&](std::uint32_t a, std::uint32_t b) {
    return clipper.X(a) > clipper.X(b) ||
           (clipper.X(a) == clipper.X(b) && clipper.Y(a) < clipper.Y(b));
  });
  for (std::uint32_t hole : holes) {
    if (clipper.Exhausted()) break;  // holes past the budget stay filled
    clipper.Bridge(outer, hole);
  }
  clipper.Clip(outer, triangles);
  return true;
}

bool Triangulate(std::span<const Vec3> points, std::span<const std::uint32_t> loop_sizes,
                 std::vector<std::uint32_t>* triangles) {
  if (loop_sizes.empty() || loop_sizes[0] > points.size()) return false;
  const Vec3 n = PolygonNormal(points.first(loop_sizes[0]));
  const double ax = std::abs(n.x), ay = std::abs(n.y), az = std::abs(n.z);
  if (!(ax > 0 || ay > 0 || az > 0)) return false;
  std::vector<Point2> flat(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3 p = points[i];
    if (az >= ax && az >= ay) {
      flat[i] = {p.x, p.y};
    } else if (ax >= ay) {
      flat[i] = {p.y, p.z};
    } else {
      flat[i] = {p.z, p.x};
    }
  }
  return Triangulate(std::span<const Point2>(flat), loop_sizes, triangles);
}

Vec3 PolygonNormal(std::span<const Vec3> loop) {
  Vec3 n;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec3 a = loop[i], b = loop[(i + 1) % loop.size()];
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (!(length > 0) || !std::isfinite(length)) return {};
  return {n.x / length, n.y / length, n.z / length};
}

}  // namespace tavrin::model
