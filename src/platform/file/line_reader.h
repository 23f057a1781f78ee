// SPDX-License-Identifier: MIT
// Reading a text stream line by line with a bound on what one line may hold: a list or a
// results file comes from outside, and a line without end must not take all memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tavrin::platform {

struct LineRead {
  bool too_long = false;  // the line had more than the bound; only its start was kept
  bool ended = false;     // it ended with a newline (a last line may not)
};

// Reads the next line of `in` into `line`, without its newline and at most `max_bytes` of
// it. False at the end of the stream, when nothing was left to read.
inline bool ReadLine(std::FILE* in, std::size_t max_bytes, std::string* line, LineRead* read) {
  line->clear();
  *read = LineRead();
  int c;
  while ((c = getc_unlocked(in)) != EOF && c != '\n') {
    if (line->size() < max_bytes)
      line->push_back(static_cast<char>(c));
    else
      read->too_long = true;
  }
  read->ended = c == '\n';
  return read->ended || !line->empty() || read->too_long;
}

}  // namespace tavrin::platform
