// SPDX-License-Identifier: MIT
// A library opened on first use gives its symbols, and says why when it or a symbol is
// missing instead of failing the process.
#include "platform/process/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::platform {
namespace {

TEST(SharedLibrary, SymbolsOrTheLoadersReason) {
  const struct {
    const char* soname;
    const char* symbol;
    bool found;
    const char* named;  // what the reason names when nothing is found
  } cases[] = {
      {"libc.so.6", "getpid", true, ""},
      {"libc.so.6", "tavrin_no_such_call", false, "tavrin_no_such_call"},
      {"libtavrin-none.so.9", "getpid", false, "libtavrin-none.so.9"},
  };
  for (const auto& c : cases) {
    std::string reason;
    void* address = LibrarySymbol(c.soname, c.symbol, &reason);
    EXPECT_EQ(address != nullptr, c.found) << c.soname << " " << c.symbol;
    if (!c.found) {
      EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace tavrin::platform
