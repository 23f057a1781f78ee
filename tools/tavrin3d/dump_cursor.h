// SPDX-License-Identifier: MIT
// The reads both dump walkers make: each failure records where and why in the dump's
// error, and once there is one, every later read fails, so a walk ends at the first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fileio/data_file.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/dump_model.h"

namespace tavrin::tool {

class DumpCursor {
 protected:
  explicit DumpCursor(std::optional<DumpError>& error) : error_(error) {}

  bool Failed() const { return error_.has_value(); }

  bool Fail(std::uint64_t offset, const char* field, std::string reason) {
    if (!error_) error_ = DumpError{offset, field, std::move(reason)};
    return false;
  }

  template <typename T>
  bool Read(const char* field, T* value) {
    if (Failed()) return false;
    const std::uint64_t offset = file_.Position();
    if (file_.Read(value)) return true;
    return Fail(offset, field, "the file ends inside it");
  }

  bool ReadText(const char* field, std::string* text) {
    if (Failed()) return false;
    const std::uint64_t offset = file_.Position();
    std::u16string value;
    if (!file_.Read(&value))
      return Fail(offset, field, "the file ends inside it, or its length field is too large");
    *text = platform::ToUtf8(value);
    return true;
  }

  CDataFile file_;

 private:
  std::optional<DumpError>& error_;
};

}  // namespace tavrin::tool
