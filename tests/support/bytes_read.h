// SPDX-License-Identifier: MIT
// How much a test's code read, for tests that a file is judged from its head alone.
#pragma once

#include <fstream>
#include <string>

namespace tavrin::testing {

// Bytes this process has read so far, or -1 where the system does not say.
inline long long BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace tavrin::testing
