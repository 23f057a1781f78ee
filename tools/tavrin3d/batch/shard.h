// SPDX-License-Identifier: MIT
// One part of a batch that several processes share without talking to each other: every
// process cuts the same list the same way and converts its own part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::tool::batch {

struct Shard {
  std::uint64_t index = 0;  // K
  std::uint64_t count = 1;  // N
};

inline constexpr std::uint64_t kMaxShards = std::uint64_t{1} << 20;

// "K/N" with 0 <= K < N <= kMaxShards, both decimal; false with the rule that was broken.
bool ParseShard(std::string_view text, Shard* shard, std::string* reason);

// The part of each entry when entries of these sizes, in this order, are cut into `parts`
// runs of consecutive entries by weight (the size, at most 2^48, plus one, so that empty
// entries spread too): entry i goes to part floor(parts * S / W), S being the weight before it and
// W the whole. No part weighs more than W / parts plus one entry.
std::vector<std::uint64_t> PartsOf(const std::vector<std::uint64_t>& sizes, std::uint64_t parts);

}  // namespace tavrin::tool::batch
