// SPDX-License-Identifier: MIT
// Number lists convert exactly as std::from_chars does, whichever path a number takes.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "collada/numbers.h"

namespace tavrin::collada {
namespace {

TEST(ColladaNumbers, MatchFromCharsBitForBit) {
  std::mt19937_64 random(7);
  std::string text;
  std::vector<double> expected;
  const char* formats[] = {"%.6g", "%.15g", "%.17g", "%.3f", "%.12e", "%.0f"};
  for (int i = 0; i < 20000; ++i) {
    // The cast comes before the subtraction, which would wrap in unsigned arithmetic. Exponents
    // run from -8 to 11 and scale a value from -1 to 1: a remainder of 500000 gives -0.5, times
    // 1000 is -500.
    const double magnitude = std::pow(10.0, static_cast<int>(random() % 20) - 8);
    const double value = (static_cast<double>(random() % 2000001) / 1000000.0 - 1) * magnitude;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, formats[i % 6], value);
    double converted;
    // The expected value comes from the printed text, not from `value`, because a format such as
    // %.3f drops digits.
    std::from_chars(buffer, buffer + std::strlen(buffer), converted);
    expected.push_back(converted);
    text += buffer;
    text += i % 7 ? " " : "\n\t";
  }
  // The same numbers in the same order as the list below; a change to one needs the same change in
  // the other.
  text += "-0 0 .5 5. 123456789012345 1234567890123456 0.000000000000001";
  for (const char* extra :
       {"-0", "0", ".5", "5.", "123456789012345", "1234567890123456", "0.000000000000001"}) {
    double converted;
    std::from_chars(extra, extra + std::strlen(extra), converted);
    expected.push_back(converted);
  }
  std::vector<double> parsed;
  ASSERT_TRUE(ParseDoubles(text.c_str(), &parsed, 1));
  ASSERT_EQ(parsed.size(), expected.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    // Compares bytes because == treats -0 and 0 as equal.
    ASSERT_EQ(std::memcmp(&parsed[i], &expected[i], sizeof(double)), 0)
        << i << ": " << parsed[i] << " vs " << expected[i];
  }
}

TEST(ColladaNumbers, RefuseWhatIsNotAFiniteNumber) {
  // from_chars itself accepts nan and inf, so ParseDoubles is stricter here. 1e999 exceeds the
  // range of a double, and one bad item refuses the whole list.
  for (const char* text : {"1 2 x", "1,2", "nan", "inf", "1e999", "--1", "1.2.3", "-", "."}) {
    std::vector<double> parsed;
    EXPECT_FALSE(ParseDoubles(text, &parsed, 1)) << text;
  }
  // 4294967296 is 2^32, one more than fits; 4294967295 is accepted below.
  for (const char* text : {"1 -2", "4294967296", "0x10", "1.5"}) {
    std::vector<std::uint32_t> parsed;
    EXPECT_FALSE(ParseUints(text, &parsed, 1)) << text;
  }
  std::vector<std::uint32_t> indices;
  ASSERT_TRUE(ParseUints(" 0\n4294967295\t7 ", &indices, 1));
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 4294967295u, 7}));
}

}  // namespace
}  // namespace tavrin::collada
