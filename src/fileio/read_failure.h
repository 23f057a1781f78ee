// SPDX-License-Identifier: MIT
// Where and why the reading of a damaged file stopped, as every parser reports it.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::fileio {

struct ReadFailure {
  std::uint64_t offset = 0;  // the byte offset of the field that could not be read
  std::string field;
  std::string reason;
};

}  // namespace tavrin::fileio
