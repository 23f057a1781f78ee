// SPDX-License-Identifier: MIT
// Strings: UTF-16 inside, UTF-8 made on demand and kept until the text changes.
#include <cstring>
#include <string_view>

#include "platform/text/utf.h"
#include "slapi/api_state.h"
#include "slapi/slapi.h"

using namespace tavrin::slapi;

namespace {

// Turns string handles into StringObjects held in the calling thread's state and copies text in
// and out in either encoding. The UTF-16 text is the master copy; the UTF-8 one counts only while
// utf8_ready is set, so code that changes the text must clear that flag or store matching UTF-8.
// Both getters pass through FetchText and differ only in the rule that keeps a cut from splitting
// a character.
bool IsWellFormedUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it; testing for the end first keeps text[i +
      // 1] inside the view. The extra ++i then skips the low half, which would otherwise be
      // refused as unpaired.
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

StringObject* FindString(SUStringRef string) {
  return State().strings.Find(string.handle, Kind::kString);
}

const std::string& Utf8Of(StringObject& s) {
  if (!s.utf8_ready) {
    s.utf8 = tavrin::platform::ToUtf8(s.text);
    s.utf8_ready = true;
  }
  return s.utf8;
}

// Copies what fits of `text` (never half a character), terminated; `boundary(text, n)`
// moves a cut at n back to the start of a character.
template <typename Char, typename Boundary>
SUResult FetchText(std::basic_string_view<Char> text, std::size_t capacity, Char* out,
                   std::size_t* count, Boundary boundary) {
  if (!count || (capacity > 0 && !out)) return SU_NULL_ARGUMENT;
  *count = 0;
  // With no room even for the terminator nothing is written, so this is a failure for empty text
  // too.
  if (capacity == 0) return SU_INSUFFICIENT_CAPACITY;
  std::size_t n = text.size();
  SUResult result = SU_OK;
  // The terminator takes one unit: 5 units of text need capacity 6, and with capacity 5 at most 4
  // are copied.
  if (n >= capacity) {
    n = boundary(text, capacity - 1);
    result = SU_INSUFFICIENT_CAPACITY;
  }
  std::memcpy(out, text.data(), n * sizeof(Char));
  out[n] = 0;
  *count = n;
  return result;
}

}  // namespace

namespace tavrin::slapi {

SUResult AssignString(SUStringRef string, const std::u16string& text) {
  StringObject* s = FindString(string);
  if (!s) return SU_INVALID_REFERENCE;
  try {
    s->text = text;
  } catch (...) {
    // A failed assignment leaves the old text in place, so the cached UTF-8 still matches it and
    // the flag stays as it was.
    return SU_OUT_OF_MEMORY;
  }
  s->utf8_ready = false;
  return SU_OK;
}

}  // namespace tavrin::slapi

SUResult SUStringCreate(SUStringRef* string) {
  if (!string) return SU_NULL_ARGUMENT;
  try {
    string->handle = State().strings.Create(Kind::kString);
  } catch (...) {
    string->handle = 0;
    return SU_OUT_OF_MEMORY;
  }
  StringObject* s = FindString(*string);
  s->text.clear();
  s->utf8_ready = false;
  return SU_OK;
}

SUResult SUStringRelease(SUStringRef* string) {
  if (!string) return SU_NULL_ARGUMENT;
  if (!State().strings.Release(string->handle, Kind::kString)) return SU_INVALID_REFERENCE;
  string->handle = 0;
  return SU_OK;
}

SUResult SUStringSetUTF16(SUStringRef string, const char16_t* text) {
  if (!text) return SU_NULL_ARGUMENT;
  StringObject* s = FindString(string);
  if (!s) return SU_INVALID_REFERENCE;
  const std::u16string_view view(text);
  if (!IsWellFormedUtf16(view)) return SU_INVALID_TEXT;
  try {
    s->text.assign(view);
  } catch (...) {
    return SU_OUT_OF_MEMORY;
  }
  s->utf8_ready = false;
  return SU_OK;
}

SUResult SUStringSetUTF8(SUStringRef string, const char* text) {
  if (!text) return SU_NULL_ARGUMENT;
  StringObject* s = FindString(string);
  if (!s) return SU_INVALID_REFERENCE;
  try {
    // Decoding into a local keeps the old text intact when the input is malformed.
    std::u16string decoded;
    if (!tavrin::platform::FromUtf8(text, &decoded)) return SU_INVALID_TEXT;
    s->text.swap(decoded);
    // The input has just decoded successfully, so its bytes serve as the cached UTF-8 and a later
    // read needs no conversion.
    s->utf8.assign(text);
    s->utf8_ready = true;
  } catch (...) {
    s->utf8_ready = false;
    return SU_OUT_OF_MEMORY;
  }
  return SU_OK;
}

SUResult SUStringGetUTF8Length(SUStringRef string, std::size_t* length) {
  if (!length) return SU_NULL_ARGUMENT;
  StringObject* s = FindString(string);
  if (!s) return SU_INVALID_REFERENCE;
  try {
    *length = Utf8Of(*s).size();
  } catch (...) {
    return SU_OUT_OF_MEMORY;
  }
  return SU_OK;
}

SUResult SUStringGetUTF8(SUStringRef string, std::size_t capacity, char* text, std::size_t* count) {
  StringObject* s = FindString(string);
  if (!s) return SU_INVALID_REFERENCE;
  try {
    // Steps back while the first byte left out is a continuation byte. For C3 A9 with capacity 2
    // the cut starts at 1, sees A9 and moves to 0, so the result is empty rather than half a
    // character.
    return FetchText(std::string_view(Utf8Of(*s)), capacity, text, count,
                     [](std::string_view t, std::size_t n) {
                       while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
                       return n;
                     });
  } catch (...) {
    return SU_OUT_OF_MEMORY;
  }
}

SUResult SUStringGetUTF16Length(SUStringRef string, std::size_t* length) {
  if (!length) return SU_NULL_ARGUMENT;
  const StringObject* s = FindString(string);
  if (!s) return SU_INVALID_REFERENCE;
  *length = s->text.size();
  return SU_OK;
}

SUResult SUStringGetUTF16(SUStringRef string, std::size_t capacity, char16_t* text,
                          std::size_t* count) {
  const StringObject* s = FindString(string);
  if (!s) return SU_INVALID_REFERENCE;
  return FetchText(std::u16string_view(s->text), capacity, text, count,
                   [](std::u16string_view t, std::size_t n) {
                     // A cut just after a high surrogate would separate it from its low half, so
                     // the high one is dropped as well.
                     if (n > 0 && t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
                     return n;
                   });
}
