// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/batch/shard.h"

#include <charconv>

namespace tavrin::tool::batch {
namespace {

// Weights (sizes capped at 2^48) summed over up to 2^40 entries, times up to 2^20 parts,
// fit in 128 bits.
__extension__ typedef unsigned __int128 Wide;
constexpr std::uint64_t kMaxWeight = std::uint64_t{1} << 48;

Wide WeightOf(std::uint64_t size) { return Wide{size < kMaxWeight ? size : kMaxWeight} + 1; }

// The whole text must be digits: "3x" stops at the x, short of the end, and fails, as do an empty
// text, a sign and a value beyond 64 bits.
bool ParseNumber(std::string_view text, std::uint64_t* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool ParseShard(std::string_view text, Shard* shard, std::string* reason) {
  const std::size_t slash = text.find('/');
  Shard parsed;
  if (slash == std::string_view::npos || !ParseNumber(text.substr(0, slash), &parsed.index) ||
      !ParseNumber(text.substr(slash + 1), &parsed.count)) {
    *reason = "takes K/N, two whole numbers with 0 <= K < N";
    return false;
  }
  if (parsed.count == 0 || parsed.index >= parsed.count) {
    *reason = "needs 0 <= K < N (parts are numbered from 0)";
    return false;
  }
  if (parsed.count > kMaxShards) {
    *reason = "takes N up to " + std::to_string(kMaxShards);
    return false;
  }
  *shard = parsed;
  return true;
}

std::vector<std::uint64_t> PartsOf(const std::vector<std::uint64_t>& sizes, std::uint64_t parts) {
  Wide whole = 0;
  for (const std::uint64_t size : sizes) whole += WeightOf(size);
  std::vector<std::uint64_t> part(sizes.size());
  Wide before = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Sizes 0, 9, 0 weigh 1, 10, 1, so whole is 12. With two parts, before is 0, 1, 11 and the
    // entries go to parts 0, 0 and 22 / 12 = 1. Since before stays below whole, the result stays
    // below parts. An empty list leaves whole at 0, but then this division is not reached.
    part[i] = static_cast<std::uint64_t>(before * parts / whole);
    before += WeightOf(sizes[i]);
  }
  return part;
}

}  // namespace tavrin::tool::batch
