// SPDX-License-Identifier: MIT
// Random GUIDs: version 4 with the RFC 4122 variant, never repeated (not across the
// refills of a thread's buffer, not between threads, not between a process and its forked
// child), and the random source is the only one that may be taken on any thread.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/guid/guid.h"
#include "testkit/hooks.h"

namespace tavrin::platform {
namespace {

using Key = std::tuple<std::uint32_t, std::uint16_t, std::uint16_t, std::uint64_t>;

Key KeyOf(const TavrinGuid& g) {
  std::uint64_t tail = 0;
  for (std::uint8_t b : g.Data4) tail = tail << 8 | b;
  return {g.Data1, g.Data2, g.Data3, tail};
}

// More than several of a thread's refills.
constexpr int kMany = 5000;

std::vector<TavrinGuid> Take(int count) {
  std::vector<TavrinGuid> guids;
  for (int i = 0; i < count; ++i) guids.push_back(NewGuid());
  return guids;
}

TEST(Guid, RandomGuidsAreVersionFourAndDistinct) {
  ASSERT_TRUE(NewGuidsAreRandom());
  std::vector<TavrinGuid> guids = Take(kMany);
  std::vector<TavrinGuid> other;
  std::thread([&] { other = Take(kMany); }).join();
  guids.insert(guids.end(), other.begin(), other.end());
  std::set<Key> seen;
  for (const TavrinGuid& g : guids) {
    EXPECT_EQ(g.Data3 >> 12, 4) << "version";
    EXPECT_EQ(g.Data4[0] >> 6, 2) << "variant";
    seen.insert(KeyOf(g));
  }
  EXPECT_EQ(seen.size(), guids.size());
}

// The child's GUIDs, sent back through a pipe, are none of the ones the parent takes next.
TEST(Guid, ForkedChildTakesOtherGuids) {
  NewGuid();  // the parent's buffer is filled before the fork
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::vector<TavrinGuid> guids = Take(100);
    const bool sent = ::write(fds[1], guids.data(), sizeof(TavrinGuid) * guids.size()) ==
                      static_cast<ssize_t>(sizeof(TavrinGuid) * guids.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  std::vector<TavrinGuid> from_child(100);
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(from_child.data());
  for (ssize_t n; got < sizeof(TavrinGuid) * 100 &&
                  (n = ::read(fds[0], bytes + got, sizeof(TavrinGuid) * 100 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, sizeof(TavrinGuid) * 100);
  std::set<Key> parent;
  for (const TavrinGuid& g : Take(100)) parent.insert(KeyOf(g));
  for (const TavrinGuid& g : from_child) EXPECT_EQ(parent.count(KeyOf(g)), 0u);
}

TEST(Guid, DerivedOrTestSourcesAreNotRandom) {
  std::thread([] {
    UseDerivedGuids(7);
    EXPECT_FALSE(NewGuidsAreRandom());
  }).join();
  EXPECT_TRUE(NewGuidsAreRandom());  // the derived source is the other thread's
  testkit::SetGuidSourceForTesting([] { return TavrinGuid{}; });
  EXPECT_FALSE(NewGuidsAreRandom());
  testkit::SetGuidSourceForTesting(nullptr);
  EXPECT_TRUE(NewGuidsAreRandom());
}

}  // namespace
}  // namespace tavrin::platform
