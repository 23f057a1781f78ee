// SPDX-License-Identifier: MIT
#include "slapi/validate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "collada/kml.h"
#include "collada/loader.h"
#include "platform/thread/parallel.h"

namespace tavrin::slapi {
namespace {

// Lists of up to 4294967295 entries pass, so the largest index into one, 4294967294, still fits in
// 32 bits.
constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

collada::LoadResult Fail(collada::LoadStatus status, std::string message) {
  return {status, std::move(message)};
}

// An empty list refuses every index, since no value is below a size of 0.
template <typename T>
bool InRange(model::Index<T> index, std::size_t size) {
  return index.value < size;
}

// The first face `ok` refuses, or the face count. Large models are scanned in pieces side by
// side (on up to `threads`); the face found is the same.
template <typename Ok>
std::size_t FirstBadFace(const model::Model& m, unsigned threads, const Ok& ok) {
  // The piece count rounds up: 70000 faces make 3 pieces, the last one covering 65536 to 69999.
  // Without faces there are no pieces and the result is 0, which equals the face count, so callers
  // must compare against that count and not against zero.
  constexpr std::size_t kPiece = 32768;
  const std::size_t count = m.faces.size();
  const std::size_t pieces = (count + kPiece - 1) / kPiece;
  // A slot still holding `count` means its piece found nothing. Each piece writes only its own
  // slot, so the workers need no lock; `ok` itself runs on several threads at once and must not
  // write shared state.
  std::vector<std::size_t> first(pieces, count);
  platform::ParallelFor(pieces, pieces > 1 ? threads : 1, [&](std::size_t k) {
    for (std::size_t f = k * kPiece; f < std::min(count, (k + 1) * kPiece); ++f)
      if (!ok(m.faces[f])) {
        first[k] = f;
        return;
      }
  });
  // Slots are in face order, so the first one below `count` is the lowest bad face, whichever
  // worker finished first.
  for (const std::size_t f : first)
    if (f < count) return f;
  return count;
}

// What is wrong with a face's indices, or null.
const char* FaceIndexProblem(const model::Face& f, std::size_t materials) {
  // A side without a material is accepted; only an index that is present is checked.
  for (const auto& side : {f.front_material, f.back_material})
    if (side && !InRange(*side, materials)) return "face material out of range";
  if (f.vertices.size() > kMaxCount || f.triangles.size() % 3 != 0)
    return "face triangulation is malformed";
  for (std::uint32_t v : f.triangles)
    if (v >= f.vertices.size()) return "face vertex index out of range";
  // Without back triangles the face has no back of its own, and back vertices that nothing refers
  // to are refused.
  if (f.back_triangles.empty()) return f.back_vertices.empty() ? nullptr : "face back is malformed";
  if (f.back_triangles.size() != f.triangles.size() || f.back_vertices.size() > kMaxCount)
    return "face back is malformed";
  // Back indices run through the front vertices first and then the back ones: with 4 front and 2
  // back vertices, 0 to 5 are valid. The sum is taken in 64 bits because two lists near the 32-bit
  // limit would wrap.
  for (std::uint32_t v : f.back_triangles)
    if (v >= std::uint64_t{f.vertices.size()} + f.back_vertices.size())
      return "face back vertex index out of range";
  return nullptr;
}

// False with the first coordinate that is not finite in `*bad`.
bool FaceFinite(const model::Face& f, double* bad) {
  for (const auto* list : {&f.vertices, &f.back_vertices})
    for (const model::FaceVertex& v : *list)
      for (double c : {v.position.x, v.position.y, v.position.z})
        if (!std::isfinite(c)) {
          *bad = c;
          return false;
        }
  return true;
}

// Sizes are checked first, then the references between the lists, then the faces and materials.
// Child later follows group, instance and definition indices without checking them, relying on
// this pass.
collada::LoadResult CheckIndices(const model::Model& m, unsigned threads) {
  if (m.entities.empty())
    return Fail(collada::LoadStatus::kParseError, "the model has no entities");
  for (std::size_t size : {m.entities.size(), m.faces.size(), m.groups.size(), m.definitions.size(),
                           m.instances.size(), m.materials.size(), m.textures.size()}) {
    if (size > kMaxCount)
      return Fail(collada::LoadStatus::kLimitExceeded, "too many objects in the model");
  }
  for (const model::Entities& e : m.entities) {
    for (model::FaceIndex f : e.faces) {
      if (!InRange(f, m.faces.size()))
        return Fail(collada::LoadStatus::kParseError, "face out of range");
    }
    for (model::GroupIndex g : e.groups) {
      if (!InRange(g, m.groups.size()))
        return Fail(collada::LoadStatus::kParseError, "group out of range");
    }
    for (model::InstanceIndex i : e.instances) {
      if (!InRange(i, m.instances.size())) {
        return Fail(collada::LoadStatus::kParseError, "instance out of range");
      }
    }
  }
  for (const model::Group& g : m.groups) {
    if (!InRange(g.entities, m.entities.size())) {
      return Fail(collada::LoadStatus::kParseError, "group entities out of range");
    }
  }
  for (const model::Definition& d : m.definitions) {
    if (!InRange(d.entities, m.entities.size())) {
      return Fail(collada::LoadStatus::kParseError, "definition entities out of range");
    }
  }
  for (const model::Instance& i : m.instances) {
    if (!InRange(i.definition, m.definitions.size())) {
      return Fail(collada::LoadStatus::kParseError, "instance definition out of range");
    }
  }
  const std::size_t materials = m.materials.size();
  // The scan only tells good faces from bad; the message is worked out again for the one face it
  // returns, so the text does not depend on the thread count.
  const std::size_t bad_face = FirstBadFace(
      m, threads, [materials](const model::Face& f) { return !FaceIndexProblem(f, materials); });
  if (bad_face < m.faces.size())
    return Fail(collada::LoadStatus::kParseError, FaceIndexProblem(m.faces[bad_face], materials));
  for (const model::Material& mat : m.materials) {
    if (mat.texture && !InRange(*mat.texture, m.textures.size())) {
      return Fail(collada::LoadStatus::kParseError, "material texture out of range");
    }
  }
  return {};
}

// Six significant digits at most, as in "-1.79769e+308", so the buffer always has room; here the
// values are infinities and NaNs.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A value that is not finite would turn every point it touches into infinity or NaN.
collada::LoadResult CheckFinite(const model::Model& m, unsigned threads) {
  auto finite = [](const model::Transform& t, double* bad) {
    for (double v : t) {
      if (!std::isfinite(v)) {
        *bad = v;
        return false;
      }
    }
    return true;
  };
  double bad = 0;
  for (std::size_t g = 0; g < m.groups.size(); ++g) {
    if (!finite(m.groups[g].transform, &bad))
      return Fail(collada::LoadStatus::kParseError,
                  "group " + std::to_string(g) + " has a transformation entry " + Number(bad));
  }
  for (std::size_t i = 0; i < m.instances.size(); ++i) {
    if (!finite(m.instances[i].transform, &bad))
      return Fail(collada::LoadStatus::kParseError,
                  "instance " + std::to_string(i) + " has a transformation entry " + Number(bad));
  }
  // The predicate runs on several threads, so each call puts the value in a local of its own
  // instead of the shared `bad`. The face found is then examined once more on this thread to get
  // the number for the message.
  const std::size_t f = FirstBadFace(m, threads, [](const model::Face& face) {
    double unused;
    return FaceFinite(face, &unused);
  });
  if (f < m.faces.size()) {
    FaceFinite(m.faces[f], &bad);
    return Fail(collada::LoadStatus::kParseError,
                "face " + std::to_string(f) + " has a vertex coordinate " + Number(bad));
  }
  return {};
}

// The collections an entities collection leads to: its groups' and its instances'
// definitions', numbered 0 .. groups + instances.
std::size_t ChildCount(const model::Model& m, std::size_t e) {
  return m.entities[e].groups.size() + m.entities[e].instances.size();
}

// Groups come first, then instances: with 2 groups and 3 instances, `k` = 3 is the second
// instance. `k` must be below ChildCount.
std::size_t Child(const model::Model& m, std::size_t e, std::size_t k) {
  const model::Entities& entities = m.entities[e];
  if (k < entities.groups.size()) return m.groups[entities.groups[k].value].entities.value;
  const model::Instance& instance =
      m.instances[entities.instances[k - entities.groups.size()].value];
  return m.definitions[instance.definition.value].entities.value;
}

// Depth-first over the nesting graph without recursion: finds cycles and the deepest path.
collada::LoadResult CheckNesting(const model::Model& m) {
  // kNew is not reached yet, kOpen lies on the path now being walked, and kDone has everything
  // beneath it finished, so its depth is final.
  enum : std::uint8_t { kNew, kOpen, kDone };
  std::vector<std::uint8_t> state(m.entities.size(), kNew);
  // Depth counts the collection itself: a leaf is 1, and a chain of 1000 collections passes where
  // 1001 is refused.
  std::vector<std::size_t> depth(m.entities.size(), 1);
  struct Frame {
    std::size_t entities, next_child;
  };
  std::vector<Frame> stack;
  // Every collection gets a turn as the start, so a cycle that the first one never leads to is
  // found too.
  for (std::size_t start = 0; start < m.entities.size(); ++start) {
    if (state[start] != kNew) continue;
    stack.push_back({start, 0});
    state[start] = kOpen;
    while (!stack.empty()) {
      // This reference is dead once the stack is pushed or popped, which is why the finished index
      // is copied out before the pop.
      Frame& top = stack.back();
      if (top.next_child == ChildCount(m, top.entities)) {
        state[top.entities] = kDone;
        const std::size_t done = top.entities;
        stack.pop_back();
        if (!stack.empty()) {
          std::size_t& parent = depth[stack.back().entities];
          parent = std::max(parent, depth[done] + 1);
          if (parent > kMaxNestingDepth) {
            return Fail(collada::LoadStatus::kLimitExceeded,
                        "groups and components nest too deeply");
          }
        }
        continue;
      }
      // The position advances before descending, so the walk resumes at the next child when it
      // returns to this frame.
      const std::size_t child = Child(m, top.entities, top.next_child++);
      // An open child is an ancestor or the collection itself, so following it would never end.
      if (state[child] == kOpen) {
        return Fail(collada::LoadStatus::kParseError, "a group or component contains itself");
      }
      // A definition shared by many instances is walked once and its depth reused, which keeps the
      // work in step with the stored references, not with the expanded model.
      if (state[child] == kDone) {
        std::size_t& parent = depth[top.entities];
        parent = std::max(parent, depth[child] + 1);
        if (parent > kMaxNestingDepth) {
          return Fail(collada::LoadStatus::kLimitExceeded, "groups and components nest too deeply");
        }
        continue;
      }
      state[child] = kOpen;
      stack.push_back({child, 0});
    }
  }
  return {};
}

// What the model expands to, every instance placed (the loader's count, which saturates
// rather than overflows); CheckNesting has shown the nesting to be acyclic.
collada::LoadResult CheckExpansion(const model::Model& m) {
  const collada::Expansion root = collada::ExpansionOf(m);
  // A model exactly at either bound is accepted.
  if (root.nodes > kMaxExpandedNodes || root.triangles > kMaxExpandedTriangles) {
    return Fail(collada::LoadStatus::kLimitExceeded,
                "the model expands, every instance placed, to more than " +
                    std::to_string(kMaxExpandedNodes) + " groups and instances or " +
                    std::to_string(kMaxExpandedTriangles) + " triangles");
  }
  return {};
}

}  // namespace

// The order matters: the nesting walk needs valid indices, and the expansion count needs nesting
// without cycles. The first failure is returned and the later checks do not run.
collada::LoadResult ValidateModel(const model::Model& model, unsigned threads) {
  collada::LoadResult result = CheckIndices(model, threads);
  if (result.status != collada::LoadStatus::kOk) return result;
  result = CheckFinite(model, threads);
  if (result.status != collada::LoadStatus::kOk) return result;
  result = CheckNesting(model);
  if (result.status != collada::LoadStatus::kOk) return result;
  return CheckExpansion(model);
}

}  // namespace tavrin::slapi
