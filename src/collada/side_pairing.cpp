// SPDX-License-Identifier: MIT
#include "collada/side_pairing.h"

#include <algorithm>

namespace tavrin::collada {
namespace {

// Earlier copies a triangle is compared with when looking for an exact or negated repeat:
// honest files hold one or two copies of a triangle with the same winding.
constexpr int kMaxSameWindingCandidates = 8;

// Start of the lexicographically least rotation of s[0..n) (two-pointer minimum expression).
std::uint32_t LeastRotation(const std::uint32_t* s, std::uint32_t n) {
  // i and j are two candidate starts and k is how far they agree. When they differ at k, the
  // larger one and the k starts after it all lose, so it jumps by k + 1. For 3 1 2, i moves to 1,
  // j to 2 and then to 3, and the result is 1. An empty loop gives 0.
  std::uint32_t i = 0, j = 1, k = 0;
  while (i < n && j < n && k < n) {
    const std::uint32_t a = s[(i + k) % n], b = s[(j + k) % n];
    if (a == b) {
      ++k;
      continue;
    }
    if (a > b) {
      i += k + 1;
    } else {
      j += k + 1;
    }
    if (i == j) ++j;
    k = 0;
  }
  return std::min(i, j);
}

using TriangleKey = std::array<std::uint32_t, 3>;

// Different keys may share a hash; the caller's equality test on the whole key tells them apart.
inline std::uint64_t HashOf(const TriangleKey& key) {
  return MixBits((std::uint64_t{key[0]} << 32 | key[1]) ^
                 (std::uint64_t{key[2]} * 0x9e3779b97f4a7c15ULL));
}

// A triangle's positions sorted, so that it and its reversed copy share one key, and which
// of the two windings it has: 0 when the sorting permutation is even. False when a
// position repeats (no winding then).
inline bool SortedKey(const std::uint32_t ids[3], TriangleKey* key, std::uint8_t* winding) {
  // Positions 7 2 5 give the key 2 5 7 with two inverted pairs, so winding 0. The reversed copy 5
  // 2 7 gives the same key with one inverted pair, so winding 1. Rotating the corners changes
  // neither.
  const std::uint32_t a = ids[0], b = ids[1], c = ids[2];
  const std::uint32_t low = std::min(a, std::min(b, c)), high = std::max(a, std::max(b, c));
  const std::uint32_t middle = static_cast<std::uint32_t>(std::uint64_t{a} + b + c - low - high);
  *key = {low, middle, high};
  // The permutation's parity: one swap per inverted pair.
  *winding = static_cast<std::uint8_t>((a > b) ^ (b > c) ^ (a > c));
  return low != middle && middle != high;
}

void PositionIds(const MeshSoup& soup, std::uint32_t triangle, std::uint32_t ids[3]) {
  for (int k = 0; k < 3; ++k) ids[k] = soup.triangle_positions[triangle * 3 + k];
}

std::uint32_t LeastVertex(const Corner* corners, std::uint32_t count) {
  std::uint32_t least = kNone;
  for (std::uint32_t i = 0; i < count; ++i) least = std::min(least, corners[i].vertex);
  return least;
}

bool SameVector(const std::vector<model::Vec3>& table, std::uint32_t a, std::uint32_t b,
                double sign) {
  // A missing index matches only another missing one, and never as a negation.
  if (a == kNone || b == kNone) return a == b && sign > 0;
  const model::Vec3& u = table[a];
  const model::Vec3& v = table[b];
  // The comparison is exact, with no tolerance. Since -0 equals 0, the normal (0, 0, 1) is the
  // negation of (-0, -0, -1) and of (0, 0, -1) alike.
  return u.x == sign * v.x && u.y == sign * v.y && u.z == sign * v.z;
}

// For each corner of the front, the back's texture coordinates at the same position.
void CopyBackUv(const MeshSoup& soup, Corner* front, const Corner* back) {
  // The two copies may start at different corners or run in opposite directions, so corners are
  // matched by position and not by index. The positions of a paired triangle are distinct, so each
  // corner has one match.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      if (soup.PositionOf(front[k]) == soup.PositionOf(back[j])) {
        front[k].back_uv = back[j].uv;
        break;
      }
}

// Triangles `front` and `back` become the two sides of one face.
void PairAsTwins(MeshSoup* soup, std::uint32_t front, std::uint32_t back) {
  // Both triangles must still be single, or an earlier partner would be left pointing at one of
  // them. Only the front's corners receive the other side's coordinates.
  std::vector<TriangleInfo>& triangles = soup->triangles;
  triangles[front].side = Side::kFront;
  triangles[back].side = Side::kBack;
  triangles[front].twin = back;
  triangles[back].twin = front;
  CopyBackUv(*soup, &soup->corners[front * 3], &soup->corners[back * 3]);
}

}  // namespace

// The copy without the back material wins, whatever its vertices: least vertex 90 without it goes
// before 10 with it. The least vertex decides next and the index last. As two copies have
// different indices, exactly one of them is in front of the other.
bool IsFrontOf(const CopyRank& a, const CopyRank& b) {
  if (a.back_color != b.back_color) return b.back_color;
  if (a.least_vertex != b.least_vertex) return a.least_vertex < b.least_vertex;
  return a.order < b.order;
}

// Has to run before the pairing passes: they compare corners by these ids, and PairPolygons sizes
// its tables by the count. Hash and equality test use the same CoordinateBits, so positions that
// count as equal also hash alike.
void SidePairing::NumberPositions(MeshSoup* soup) {
  const std::vector<model::Vec3>& points = soup->positions;
  keys_.Reset(points.size());
  soup->position_ids.resize(points.size());
  for (std::uint32_t v = 0; v < points.size(); ++v) {
    const model::Vec3& p = points[v];
    const std::uint64_t x = CoordinateBits(p.x), y = CoordinateBits(p.y), z = CoordinateBits(p.z);
    const std::uint64_t hash =
        MixBits(x ^ (y * 0x9e3779b97f4a7c15ULL) ^ (z * 0xc2b2ae3d27d4eb4fULL));
    soup->position_ids[v] = keys_.Intern(hash, v, [&](std::uint32_t other) {
      const model::Vec3& q = points[other];
      return CoordinateBits(q.x) == x && CoordinateBits(q.y) == y && CoordinateBits(q.z) == z;
    });
  }
  soup->position_count = keys_.GroupCount();
}

// Groups triangles by their sorted positions and links each group into a chain in soup order.
// Copies with the same winding are settled as each triangle arrives; reversed copies wait until
// the end, when only the triangles still single remain to be paired.
void SidePairing::PairTriangles(MeshSoup* soup) {
  const std::uint32_t count = static_cast<std::uint32_t>(soup->triangles.size());
  keys_.Reset(count);
  winding_.resize(count);
  triangle_keys_.resize(count);
  next_in_group_.resize(count);
  chains_.clear();
  chains_.reserve(count);
  for (std::uint32_t t = 0; t < count; ++t) {
    if (soup->triangles[t].polygon != kNone) continue;  // polygons paired as loops
    std::uint32_t ids[3];
    PositionIds(*soup, t, ids);
    TriangleKey key;
    // The buffer is reused and resizing keeps old entries, so a link left from an earlier soup has
    // to be cleared.
    next_in_group_[t] = kNone;
    // A triangle with a repeated position joins no chain and therefore stays single.
    if (!SortedKey(ids, &key, &winding_[t])) continue;
    triangle_keys_[t] = key;
    const std::uint32_t g = keys_.Intern(
        HashOf(key), t, [&](std::uint32_t other) { return triangle_keys_[other] == key; });
    // A new key gets the next group number, which equals the number of chains so far; this keeps
    // chains_ indexed by group.
    if (g == chains_.size()) {
      chains_.push_back({t, t, 0});
    } else {
      // Matching runs before the triangle is linked in, so it is compared only with earlier ones
      // and never with itself.
      MatchSameWinding(soup, g, t);
      next_in_group_[chains_[g].last] = t;
      chains_[g].last = t;
    }
    // Bit 0 stands for winding 0 and bit 1 for winding 1, so a value of 3 means both occur and
    // reversed twins are possible.
    chains_[g].windings |= static_cast<std::uint8_t>(1 << winding_[t]);
  }
  PairReversedTwins(soup);
}

// Against the earlier triangles of its key: a repeat of one is marked, a copy with the same
// winding and exactly negated normals pairs with a still single one.
void SidePairing::MatchSameWinding(MeshSoup* soup, std::uint32_t group, std::uint32_t u) {
  std::vector<TriangleInfo>& triangles = soup->triangles;
  int compared = 0;
  for (std::uint32_t t = chains_[group].first; t != kNone && compared < kMaxSameWindingCandidates;
       t = next_in_group_[t]) {
    // A repeat of any earlier copy is left out; a negated copy pairs only with a single one.
    if (triangles[t].side == Side::kDuplicate || winding_[t] != winding_[u]) continue;
    // Counted after the skips, so duplicates and copies with the other winding do not use up the
    // limit.
    ++compared;
    const Corner* a = &soup->corners[t * 3];
    const Corner* b = &soup->corners[u * 3];
    // Corners compare from the least position on: same winding, same cyclic order.
    auto least_corner = [soup](const Corner* c) {
      const std::uint32_t p0 = soup->PositionOf(c[0]), p1 = soup->PositionOf(c[1]),
                          p2 = soup->PositionOf(c[2]);
      // With positions 7 2 5 the least corner is 1 and with 5 7 2 it is 2; read from there, both
      // copies run 2 5 7 and can be compared corner by corner.
      return p0 < p1 && p0 < p2 ? 0 : p1 < p2 ? 1 : 2;
    };
    const int rotation_t = least_corner(a), rotation_u = least_corner(b);
    // A repeat must come from the same primitive and agree in normals and texture coordinates at
    // all three corners. The same triangle in another primitive is not dropped as a duplicate.
    bool duplicate = triangles[t].primitive == triangles[u].primitive;
    bool negated = true;
    for (int k = 0; k < 3; ++k) {
      const Corner& ca = a[(rotation_t + k) % 3];
      const Corner& cb = b[(rotation_u + k) % 3];
      duplicate = duplicate && SameVector(soup->normals, ca.normal, cb.normal, 1) &&
                  SameVector(soup->uvs, ca.uv, cb.uv, 1);
      // Texture coordinates play no part here, as the two sides may be mapped differently.
      negated = negated && triangles[t].side == Side::kSingle && ca.normal != kNone &&
                cb.normal != kNone && SameVector(soup->normals, ca.normal, cb.normal, -1);
    }
    // Tested before the negated case because a zero normal equals its own negation, so both can
    // hold; the repeat then wins.
    if (duplicate) {
      triangles[u].side = Side::kDuplicate;
      return;
    }
    if (negated) {
      // The copy whose normals agree with its winding is the front.
      const bool t_agrees = Dot(soup->normals[a[0].normal], soup->triangle_normals[t]) > 0;
      const bool u_agrees = Dot(soup->normals[b[0].normal], soup->triangle_normals[u]) > 0;
      const std::uint32_t front = (u_agrees && !t_agrees) ? u : t;
      const std::uint32_t back = front == t ? u : t;
      PairAsTwins(soup, front, back);
      return;
    }
  }
}

void SidePairing::PairReversedTwins(MeshSoup* soup) {
  // The i-th remaining triangle of one winding pairs with the i-th of the other.
  std::vector<TriangleInfo>& triangles = soup->triangles;
  auto next_single = [&](std::uint32_t t, std::uint8_t winding) {
    while (t != kNone && (triangles[t].side != Side::kSingle || winding_[t] != winding))
      t = next_in_group_[t];
    return t;
  };
  for (const KeyChain& chain : chains_) {
    if (chain.windings != 3) continue;
    std::uint32_t i = chain.first, j = chain.first;
    // Two cursors walk the same chain, one per winding, and only move forward. For triangles 4, 6,
    // 9, 12, 15 with windings 0, 0, 1, 0, 1 the pairs are 4 with 9 and 6 with 15, and 12 stays
    // single.
    while (true) {
      i = next_single(i, 0);
      j = next_single(j, 1);
      if (i == kNone || j == kNone) break;
      const std::uint32_t a = i, b = j;
      i = next_in_group_[i];
      j = next_in_group_[j];
      const Corner* ca = &soup->corners[a * 3];
      const Corner* cb = &soup->corners[b * 3];
      const CopyRank rank_a{soup->primitives[triangles[a].primitive].back_color, LeastVertex(ca, 3),
                            a};
      const CopyRank rank_b{soup->primitives[triangles[b].primitive].back_color, LeastVertex(cb, 3),
                            b};
      const std::uint32_t front = IsFrontOf(rank_a, rank_b) ? a : b;
      const std::uint32_t back = front == a ? b : a;
      PairAsTwins(soup, front, back);
    }
  }
}

// Appends the loop count and then, for each loop, its size and its position ids, with the outer
// loop first. The loop 4 1 3 gives 1 3 1 3 4, and reversed it gives 1 3 1 4 3. The sizes keep
// loops apart, so equal lists mean equal polygons.
void SidePairing::CanonicalLoops(const MeshSoup& soup, const PolygonInfo& polygon, bool reversed,
                                 std::vector<std::uint32_t>* out) {
  // Each loop from its least rotation (walked backwards when reversed); holes sorted, as
  // their order carries no meaning.
  loop_scratch_.clear();
  loop_start_.clear();
  std::uint32_t at = polygon.first_corner;
  for (std::uint32_t l = 0; l < polygon.loop_count; ++l) {
    const std::uint32_t size = soup.loop_sizes[polygon.first_loop + l];
    const std::size_t begin = loop_scratch_.size();
    loop_start_.push_back(static_cast<std::uint32_t>(begin));
    for (std::uint32_t i = 0; i < size; ++i) {
      // Backwards the walk keeps the first corner and then runs from the end: 0 3 2 1 for four
      // corners. Without the remainder, the first step would read one past the loop.
      const std::uint32_t c = reversed ? at + (size - i) % size : at + i;
      loop_scratch_.push_back(soup.PositionOf(soup.loop_corners[c]));
    }
    const std::uint32_t start = LeastRotation(loop_scratch_.data() + begin, size);
    std::rotate(loop_scratch_.begin() + static_cast<std::ptrdiff_t>(begin),
                loop_scratch_.begin() + static_cast<std::ptrdiff_t>(begin + start),
                loop_scratch_.end());
    at += size;
  }
  // The closing entry lets the range of the last loop be read like the others, from its start to
  // the next start.
  loop_start_.push_back(static_cast<std::uint32_t>(loop_scratch_.size()));
  hole_order_.clear();
  for (std::uint32_t l = 1; l < polygon.loop_count; ++l) hole_order_.push_back(l);
  auto loop_less = [this](std::uint32_t a, std::uint32_t b) {
    const auto* first = loop_scratch_.data();
    return std::lexicographical_compare(first + loop_start_[a], first + loop_start_[a + 1],
                                        first + loop_start_[b], first + loop_start_[b + 1]);
  };
  std::sort(hole_order_.begin(), hole_order_.end(), loop_less);
  out->push_back(polygon.loop_count);
  auto append = [&](std::uint32_t l) {
    out->push_back(loop_start_[l + 1] - loop_start_[l]);
    out->insert(out->end(), loop_scratch_.begin() + loop_start_[l],
                loop_scratch_.begin() + loop_start_[l + 1]);
  };
  if (polygon.loop_count > 0) append(0);
  for (std::uint32_t l : hole_order_) append(l);
}

// Polygon p owns the range between entries p and p + 1 of the start lists, which therefore hold
// one entry more than there are polygons. Offsets stay valid while the lists grow.
void SidePairing::ListCanonicalLoops(const MeshSoup& soup) {
  forward_.clear();
  reversed_.clear();
  forward_start_.assign(1, 0);
  reversed_start_.assign(1, 0);
  for (const PolygonInfo& polygon : soup.polygons) {
    CanonicalLoops(soup, polygon, false, &forward_);
    CanonicalLoops(soup, polygon, true, &reversed_);
    forward_start_.push_back(static_cast<std::uint32_t>(forward_.size()));
    reversed_start_.push_back(static_cast<std::uint32_t>(reversed_.size()));
  }
}

// Forward and reversed lists are hashed alike but compared only with forward ones, so looking up a
// reversed list finds the polygons that run the other way round. With `intern` false nothing is
// added, and an unknown list gives kNoGroup.
std::uint32_t SidePairing::FindForwardGroup(const std::uint32_t* first, const std::uint32_t* last,
                                            std::uint32_t polygon, bool intern) {
  std::uint64_t hash = MixBits(last - first);
  for (const std::uint32_t* at = first; at != last; ++at) hash = HashCombine(hash, *at);
  auto equals = [&](std::uint32_t other) {
    return std::equal(forward_.data() + forward_start_[other],
                      forward_.data() + forward_start_[other + 1], first, last);
  };
  return intern ? keys_.Intern(hash, polygon, equals) : keys_.Find(hash, equals);
}

void SidePairing::PairPolygonSides(MeshSoup* soup, std::uint32_t a, std::uint32_t b) {
  std::vector<PolygonInfo>& polygons = soup->polygons;
  const PolygonInfo& pa = polygons[a];
  const PolygonInfo& pb = polygons[b];
  const CopyRank rank_a{soup->primitives[pa.primitive].back_color,
                        LeastVertex(&soup->loop_corners[pa.first_corner], pa.corner_count), a};
  const CopyRank rank_b{soup->primitives[pb.primitive].back_color,
                        LeastVertex(&soup->loop_corners[pb.first_corner], pb.corner_count), b};
  const std::uint32_t front = IsFrontOf(rank_a, rank_b) ? a : b;
  const std::uint32_t back = front == a ? b : a;
  polygons[front].side = Side::kFront;
  polygons[back].side = Side::kBack;
  polygons[front].twin = back;
  polygons[back].twin = front;
  const PolygonInfo& fp = polygons[front];
  const PolygonInfo& bp = polygons[back];
  for (std::uint32_t c = 0; c < bp.corner_count; ++c) {
    const Corner& corner = soup->loop_corners[bp.first_corner + c];
    // The stamp names the back polygon that wrote the entry, so the tables need no clearing
    // between pairs: an entry from another pair carries another index. If the back visits a
    // position twice, its last corner there supplies the coordinates.
    stamp_[soup->PositionOf(corner)] = back;
    stamped_uv_[soup->PositionOf(corner)] = corner.uv;
  }
  for (std::uint32_t c = 0; c < fp.corner_count; ++c) {
    Corner& corner = soup->loop_corners[fp.first_corner + c];
    if (stamp_[soup->PositionOf(corner)] == back)
      corner.back_uv = stamped_uv_[soup->PositionOf(corner)];
  }
}

void SidePairing::PairPolygons(MeshSoup* soup) {
  const std::uint32_t count = static_cast<std::uint32_t>(soup->polygons.size());
  // A single polygon can have no other side.
  if (count < 2) return;
  ListCanonicalLoops(*soup);
  keys_.Reset(count);
  group_of_.assign(count, KeyGroups::kNoGroup);
  for (std::uint32_t p = 0; p < count; ++p)
    group_of_[p] = FindForwardGroup(forward_.data() + forward_start_[p],
                                    forward_.data() + forward_start_[p + 1], p, true);
  members_.Build(group_of_, keys_.GroupCount());

  // The i-th polygon of a group pairs with the i-th of the group of its reversed loops.
  stamp_.assign(soup->position_count, kNone);
  stamped_uv_.resize(soup->position_count);
  for (std::uint32_t g = 0; g < keys_.GroupCount(); ++g) {
    // Members of a group have the same forward loops and so the same reversed ones, which lets the
    // first stand for all.
    const std::uint32_t* list = members_.Begin(g);
    const std::uint32_t r =
        FindForwardGroup(reversed_.data() + reversed_start_[list[0]],
                         reversed_.data() + reversed_start_[list[0] + 1], list[0], false);
    // The relation runs both ways, so a pair of groups is handled once, from the lower number:
    // groups 0 and 3 pair at 0 and are skipped at 3. A group that is its own reverse, such as a
    // loop of two corners, is left unpaired.
    if (r == KeyGroups::kNoGroup || r <= g) continue;
    const std::uint32_t* other = members_.Begin(r);
    // Polygons beyond the smaller group stay single: three one way and two the other give two
    // pairs and one left over.
    const std::uint32_t pairs = std::min(members_.Size(g), members_.Size(r));
    for (std::uint32_t i = 0; i < pairs; ++i) PairPolygonSides(soup, list[i], other[i]);
  }
}

}  // namespace tavrin::collada
