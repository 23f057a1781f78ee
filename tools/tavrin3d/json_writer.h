// SPDX-License-Identifier: MIT
// A small streaming JSON writer for the tool's --json output.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::tool {

// Streams JSON text straight to a C file handle without building a document in memory. A stack
// holds one flag per open object or array, and keys and values consult its top to decide whether a
// comma comes first. A key cancels that step for the value after it. Callers must pair each
// opening with its closing and give a key before every value inside an object.
class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // Inside an object: the key of the next value.
  void Key(std::string_view key) {
    Separate();
    WriteString(key);
    std::fputc(':', out_);
    after_key_ = true;
  }
  void String(std::string_view value) {
    Separate();
    WriteString(value);
  }
  void Number(double value) {
    Separate();
    // JSON has no infinity or NaN, so those become null; 17 significant digits let a reader
    // recover the same double.
    if (std::isfinite(value))
      std::fprintf(out_, "%.17g", value);
    else
      std::fputs("null", out_);
  }
  void Integer(long long value) {
    Separate();
    std::fprintf(out_, "%lld", value);
  }
  void Bool(bool value) {
    Separate();
    std::fputs(value ? "true" : "false", out_);
  }
  void Null() {
    Separate();
    std::fputs("null", out_);
  }
  // Ends the document with a newline.
  void Finish() { std::fputc('\n', out_); }

 private:
  void Open(char c) {
    // The comma belongs to the enclosing container, so this must run before the new container's
    // flag is pushed.
    Separate();
    std::fputc(c, out_);
    first_.push_back(true);
  }
  void Close(char c) {
    std::fputc(c, out_);
    if (!first_.empty()) first_.pop_back();
  }
  void Separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    // In [1,2] the flag is true before 1 and false before 2, so only 2 gets a comma.
    if (!first_.back()) std::fputc(',', out_);
    first_.back() = false;
  }
  void WriteString(std::string_view s) {
    std::fputc('"', out_);
    // Read as unsigned, the bytes of UTF-8 sequences are 0x80 or more and pass through unchanged
    // instead of looking like control characters.
    for (unsigned char c : s) {
      switch (c) {
        case '"':
          std::fputs("\\\"", out_);
          break;
        case '\\':
          std::fputs("\\\\", out_);
          break;
        case '\n':
          std::fputs("\\n", out_);
          break;
        case '\r':
          std::fputs("\\r", out_);
          break;
        case '\t':
          std::fputs("\\t", out_);
          break;
        default:
          if (c < 0x20)
            std::fprintf(out_, "\\u%04x", c);
          else
            std::fputc(c, out_);
      }
    }
    std::fputc('"', out_);
  }

  std::FILE* out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace tavrin::tool
