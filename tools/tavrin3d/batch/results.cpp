// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/batch/results.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/text/utf.h"

namespace tavrin::tool::batch {

// Formats one conversion outcome as JSON in memory, then appends the finished text to the results
// file in a single call, with empty text standing for a failed formatting.
std::string ResultLine(const ConvertOutcome& outcome, const ResultPlace& place) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* memory = ::open_memstream(&buffer, &size);
  if (!memory) return {};
  {
    JsonWriter json(memory);
    WriteResultJson(json, outcome, place);
    json.Finish();
  }
  // Closing the stream flushes it and settles buffer and size, so both are read only afterwards.
  // The buffer belongs to the caller even when closing fails, hence the owner on both paths.
  const bool written = std::fclose(memory) == 0;
  const std::unique_ptr<char, void (*)(void*)> owned(buffer, &std::free);
  return written ? std::string(buffer, size) : std::string();
}

bool ResultsFile::Open(const std::string& path, std::string* reason) {
  return file_.Open(platform::PathFromNative(path), reason);
}

bool ResultsFile::Add(const ConvertOutcome& outcome, const ResultPlace& place,
                      std::string* reason) {
  const std::string line = ResultLine(outcome, place);
  if (line.empty()) {
    *reason = "out of memory";
    return false;
  }
  return file_.Append(line, reason);
}

}  // namespace tavrin::tool::batch
