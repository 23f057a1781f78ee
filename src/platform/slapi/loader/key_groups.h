// SPDX-License-Identifier: MIT
// Items grouped by equal keys in linear time: an open-addressing table sized once for all
// the items, and the members of each group listed in item order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrin::slapi::loader {

inline std::uint64_t MixBits(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}

inline std::uint64_t HashCombine(std::uint64_t seed, std::uint64_t value) {
  return MixBits(seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)));
}

// The bits of a coordinate, -0 taken as 0 so that both are one position.
inline std::uint64_t CoordinateBits(double v) {
  if (v == 0) v = 0;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

class KeyGroups {
 public:
  static constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

  // Room for `items` distinct keys; forgets every group.
  void Reset(std::size_t items) {
    std::size_t size = 16;
    while (size < items * 2) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    groups_ = 0;
  }
  std::uint32_t GroupCount() const { return groups_; }

  // The group of the key `item` holds: an existing group whose first item `same` accepts,
  // else a new one. At most as many calls as Reset's `items`.
  template <typename Same>
  std::uint32_t Intern(std::uint64_t hash, std::uint32_t item, Same same) {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.group == kNoGroup) {
        slot = {hash, item, groups_};
        return groups_++;
      }
      if (slot.hash == hash && same(slot.item)) return slot.group;
    }
  }
  // The group whose first item `same` accepts; kNoGroup when there is none.
  template <typename Same>
  std::uint32_t Find(std::uint64_t hash, Same same) const {
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.group == kNoGroup) return kNoGroup;
      if (slot.hash == hash && same(slot.item)) return slot.group;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t item = 0;
    std::uint32_t group = kNoGroup;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::uint32_t groups_ = 0;
};

// The members of each group in item order (a counting sort): group g holds
// members[start[g]] .. members[start[g + 1] - 1]. Items of group kNoGroup are left out.
struct GroupMembers {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> members;

  void Build(const std::vector<std::uint32_t>& group_of, std::uint32_t groups) {
    start.assign(std::size_t{groups} + 1, 0);
    for (std::uint32_t g : group_of)
      if (g != KeyGroups::kNoGroup) ++start[g + 1];
    for (std::uint32_t g = 0; g < groups; ++g) start[g + 1] += start[g];
    members.resize(start[groups]);
    cursor_.assign(start.begin(), start.end() - 1);
    for (std::uint32_t item = 0; item < group_of.size(); ++item)
      if (group_of[item] != KeyGroups::kNoGroup) members[cursor_[group_of[item]]++] = item;
  }
  std::uint32_t Size(std::uint32_t group) const { return start[group + 1] - start[group]; }
  const std::uint32_t* Begin(std::uint32_t group) const { return members.data() + start[group]; }

 private:
  std::vector<std::uint32_t> cursor_;
};

}  // namespace tavrin::slapi::loader
