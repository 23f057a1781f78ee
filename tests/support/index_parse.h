// SPDX-License-Identifier: MIT
// A strict parse of a whole index file (".pre"), for tests: every entry read, nothing left.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tavrin::testing {

// Walks the bytes once from front to back, counting nodes and meshes, to show that the stored
// counts and lengths add up to exactly the input's size. Run reads the header and then recurses
// through Node, and every read moves the shared pos_ through Skip or U32. The first failure
// returns false up the whole chain, leaving partial counts with `complete` false.
struct IndexParse {
  bool complete = false;
  std::uint64_t nodes = 0;
  std::uint64_t meshes = 0;
};

// Keeps a reference, so the string must outlive the parser. Run does not rewind, so use one parser
// per run.
class IndexParser {
 public:
  explicit IndexParser(const std::string& bytes) : bytes_(bytes) {}

  IndexParse Run() {
    std::uint32_t stamp = 0, version = 0;
    result_.complete = U32(&stamp) && stamp == 20120819 && U32(&version) && version == 110 &&
                       Node(0) && pos_ == bytes_.size();
    return result_;
  }

 private:
  bool Skip(std::uint64_t n) {
    // Subtracting avoids the overflow that pos_ + n could have; pos_ stays within the size.
    if (bytes_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool U32(std::uint32_t* v) {
    if (bytes_.size() - pos_ < 4) return false;
    std::memcpy(v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return true;
  }
  bool String() {
    std::uint32_t length = 0;
    // A flag byte, a length in bytes, then the payload.
    return Skip(1) && U32(&length) && Skip(length);
  }
  bool Node(int depth) {
    if (depth > 10000) return false;
    ++result_.nodes;
    std::uint32_t n = 0;
    // Widened first, as 30,000,000 x 200 exceeds 32 bits.
    if (!String() || !Skip(4 + 1) || !U32(&n) || !Skip(std::uint64_t{n} * 200) || !U32(&n)) {
      return false;
    }
    for (std::uint32_t i = 0, meshes = n; i < meshes; ++i) {
      ++result_.meshes;
      std::uint32_t blocks = 0, count = 0;
      if (!Skip(12) || !U32(&blocks)) return false;
      for (std::uint32_t b = 0; b < blocks; ++b) {
        if (!U32(&count) || !Skip(std::uint64_t{count} * 64)) return false;
      }
      if (!U32(&blocks)) return false;
      for (std::uint32_t b = 0; b < blocks; ++b) {
        if (!U32(&count) || !Skip(std::uint64_t{count} * 12)) return false;
      }
    }
    if (!Property(0) || !U32(&n)) return false;
    for (std::uint32_t i = 0, children = n; i < children; ++i) {
      if (!Node(depth + 1)) return false;
    }
    return true;
  }
  bool Property(int depth) {
    // Bounds the recursion, so deep nesting fails the parse.
    if (depth > 10000) return false;
    std::uint32_t n = 0, size = 0;
    if (!Skip(16) || !String() || !String() || !Skip(4) || !U32(&n)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!U32(&size) || !Skip(size)) return false;
    }
    if (!U32(&n)) return false;
    for (std::uint32_t i = 0, children = n; i < children; ++i) {
      if (!Property(depth + 1)) return false;
    }
    return true;
  }

  const std::string& bytes_;
  std::size_t pos_ = 0;
  IndexParse result_;
};

inline IndexParse ParseIndexFile(const std::string& bytes) { return IndexParser(bytes).Run(); }

}  // namespace tavrin::testing
