// SPDX-License-Identifier: MIT
#include "platform/guid/guid.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

namespace tavrin::platform {

std::function<TavrinGuid()>& GuidSourceOverride() {
  static std::function<TavrinGuid()> source;
  return source;
}

namespace {

void FillRandom(std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(bytes + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done < count) {
    // The kernel refused (a very old kernel or a seccomp filter): fall back to the C++
    // library's random device rather than hand out a non-unique GUID.
    std::random_device rd;
    for (; done < count; ++done) bytes[done] = static_cast<std::uint8_t>(rd());
  }
}

// A forked child must not hand out the GUIDs its parent has buffered: each fork starts a
// new generation, and a buffer filled in an earlier one is refilled.
std::atomic<std::uint32_t> g_fork_generation{0};

void CountForks() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    static_cast<void>(::pthread_atfork(nullptr, nullptr, [] { ++g_fork_generation; }));
  });
}

// The random bytes of many GUIDs, drawn from the kernel at once: one call per 256 GUIDs
// instead of one per GUID (a model of 40,000 nodes made 40,000 calls).
struct RandomPool {
  static constexpr std::size_t kGuids = 256;
  std::uint8_t bytes[kGuids * 16];
  std::size_t next = kGuids;  // empty
  std::uint32_t generation = 0;

  void Take(std::uint8_t* out) {
    const std::uint32_t now = g_fork_generation.load(std::memory_order_relaxed);
    if (next == kGuids || generation != now) {
      CountForks();
      FillRandom(bytes, sizeof bytes);
      next = 0;
      generation = g_fork_generation.load(std::memory_order_relaxed);
    }
    std::memcpy(out, bytes + 16 * next, 16);
    ++next;
  }
};

thread_local RandomPool t_pool;

// The random bytes as a version-4 GUID.
TavrinGuid GuidFromBytes(std::uint8_t* b) {
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  TavrinGuid g;
  g.Data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
            static_cast<std::uint32_t>(b[2]) << 8 | b[3];
  g.Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
  g.Data3 = static_cast<std::uint16_t>(b[6] << 8 | b[7]);
  std::memcpy(g.Data4.data(), b + 8, 8);
  return g;
}

// SplitMix64's finaliser: spreads a counter over all 64 bits.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The derived source of the calling thread (UseDerivedGuids): conversions running side by
// side each count their own GUIDs.
thread_local std::function<TavrinGuid()> t_derived;
thread_local std::uint64_t t_derived_epoch = 0;

}  // namespace

TavrinGuid NewGuid() {
  if (t_derived) return t_derived();
  if (const auto& source = GuidSourceOverride()) return source();
  std::uint8_t b[16];
  t_pool.Take(b);
  return GuidFromBytes(b);
}

bool NewGuidsAreRandom() { return !t_derived && !GuidSourceOverride(); }

std::uint64_t DerivedGuidsEpoch() { return t_derived ? t_derived_epoch : 0; }

void UseDerivedGuids(std::uint64_t seed) {
  ++t_derived_epoch;
  t_derived = [seed, n = std::uint64_t{0}]() mutable {
    const std::uint64_t high = Mix(seed ^ Mix(2 * n)), low = Mix(seed ^ Mix(2 * n + 1));
    ++n;
    std::uint8_t b[16];
    for (int i = 0; i < 8; ++i) {
      b[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
      b[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    return GuidFromBytes(b);
  };
}

}  // namespace tavrin::platform
