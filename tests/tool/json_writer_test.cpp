// SPDX-License-Identifier: MIT
// The tool's JSON is UTF-8 whatever the names it carries, and its numbers are the shortest
// text that reads back as the same double.
#include "tools/tavrin3d/report/json_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace tavrin::tool {
namespace {

template <typename Write>
std::string Written(Write write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  JsonWriter json(file);
  write(json);
  std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
  return text;
}

TEST(JsonWriter, StringsAreValidUtf8) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8F\xA0",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8F\xA0\""},
      {"caf\xE9", "\"caf\\ufffd\""},                             // Latin-1
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},                        // overlong "/"
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a UTF-16 surrogate
      {"\xF5\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
      {"\xE2\x82", "\"\\ufffd\\ufffd\""},                        // cut short
      {"a\"b\\c\n\x01", "\"a\\\"b\\\\c\\n\\u0001\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Written([&](JsonWriter& json) { json.String(c.in); }), c.out) << c.out;
}

TEST(JsonWriter, NumbersAreShortest) {
  EXPECT_EQ(Written([](JsonWriter& json) {
              json.BeginArray();
              for (double v : {0.0254, 0.1 + 0.2, 1e300, -0.5, 3.0}) json.Number(v);
              json.Number(std::numeric_limits<double>::infinity());
              json.EndArray();
            }),
            "[0.0254,0.30000000000000004,1e+300,-0.5,3,null]");
}

// Durations are rounded to the microsecond, so that sums of steps print without noise.
TEST(JsonWriter, SecondsAreRoundedToTheMicrosecond) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {0.0, "0"},
      {2.0, "2"},
      {1.2345674, "1.234567"},
      {1.2345676, "1.234568"},
      {0.0000004, "0"},
      {120.5, "120.5"},
      {-0.25, "-0.25"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Written([&](JsonWriter& json) { json.Seconds(c.in); }), c.out) << c.out;
}

// Every document starts with its schema; an error object has the same five fields always.
TEST(JsonWriter, ErrorDocumentsHaveOneShape) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  WriteJsonError(file, {"dump", "a.mod", "cannot be read", "Permission denied", 1});
  WriteJsonError(file, {"", "", "usage", "unknown command 'frob'", 2});
  std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  ASSERT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
  EXPECT_EQ(text,
            "{\"schema\":1,\"error\":{\"command\":\"dump\",\"path\":\"a.mod\",\"what\":\"cannot "
            "be read\",\"reason\":\"Permission denied\",\"exit_code\":1}}\n"
            "{\"schema\":1,\"error\":{\"command\":null,\"path\":null,\"what\":\"usage\","
            "\"reason\":\"unknown command 'frob'\",\"exit_code\":2}}\n");
}

}  // namespace
}  // namespace tavrin::tool
