// SPDX-License-Identifier: MIT
// File names are bytes: every name, UTF-8 or not, comes back from UTF-16 as the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf.h"

namespace tavrin::platform {
namespace {

TEST(PathText, EveryByteStringRoundTrips) {
  const struct {
    const char* what;
    std::string bytes;
    std::u16string wide;
  } cases[] = {
      {"UTF-8", "caf\xC3\xA9/\xF0\x9F\x8F\xA0.dae", u"caf\u00E9/\U0001F3E0.dae"},
      {"Latin-1", "caf\xE9.dae", u"caf\xDCE9.dae"},
      {"cut sequence", "a\xE2\x82", u"a\xDCE2\xDC82"},
      {"encoded surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
      {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"bytes FF FE", "\xFF\xFE", u"\xDCFF\xDCFE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PathFromNative(c.bytes), c.wide);
    EXPECT_EQ(PathToNative(PathFromNative(c.bytes)), c.bytes);
  }
  // Lone surrogates that no byte maps to are not bytes of a name.
  EXPECT_EQ(PathToNative(u"a\xD800"
                         u"b\xDC7F"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavrin::platform
