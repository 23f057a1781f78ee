// SPDX-License-Identifier: MIT
// Items grouped by equal keys in linear time: an open-addressing table sized once for all
// the items, and the members of each group listed in item order.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrin::collada {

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
    // A load of a third to two thirds, in slots of eight bytes: probes stay short and the
    // table near the cache.
    std::size_t size = 16;
    while (size < items + items / 2) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    first_item_.clear();
    first_item_.reserve(items);
  }
  std::uint32_t GroupCount() const { return static_cast<std::uint32_t>(first_item_.size()); }

  // The group of the key `item` holds: an existing group whose first item `same` accepts,
  // else a new one. At most as many calls as Reset's `items`.
  template <typename Same>
  std::uint32_t Intern(std::uint64_t hash, std::uint32_t item, Same same) {
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.group == kNoGroup) {
        slot = {tag, GroupCount()};
        first_item_.push_back(item);
        return slot.group;
      }
      if (slot.tag == tag && same(first_item_[slot.group])) return slot.group;
    }
  }
  // The group whose first item `same` accepts; kNoGroup when there is none.
  template <typename Same>
  std::uint32_t Find(std::uint64_t hash, Same same) const {
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.group == kNoGroup) return kNoGroup;
      if (slot.tag == tag && same(first_item_[slot.group])) return slot.group;
    }
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;  // the hash's high half (its low bits chose the slot)
    std::uint32_t group = kNoGroup;
  };
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<std::uint32_t> first_item_;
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

}  // namespace tavrin::collada
