// SPDX-License-Identifier: MIT
// Text through the model API's string objects: names fetched as UTF-8 or UTF-16, paths
// handed over as UTF-8. Every string made here is released on every path.
#pragma once

#include <string>

#include "slapi/slapi.h"

namespace tavrin::skpimport {

// Owns one SUStringRef for its lifetime.
class SuString {
 public:
  SuString() = default;
  ~SuString() { Release(); }
  SuString(const SuString&) = delete;
  SuString& operator=(const SuString&) = delete;

  SUResult Create() { return SUStringCreate(&ref_); }
  SUResult Release() {
    if (ref_.handle == 0) return SU_OK;
    return SUStringRelease(&ref_);
  }
  SUStringRef* Out() { return &ref_; }
  SUStringRef Get() const { return ref_; }

  // Length first, then the text into a zero-filled buffer one unit longer, its whole size
  // given as the capacity.
  SUResult GetUtf8(std::string* text) const;
  SUResult GetUtf16(std::u16string* text) const;

 private:
  SUStringRef ref_{0};
};

// The UTF-8 form of `text` as the model API makes it (SUStringSetUTF16, then GetUTF8).
SUResult ToUtf8ThroughApi(const std::u16string& text, std::string* utf8);

}  // namespace tavrin::skpimport
