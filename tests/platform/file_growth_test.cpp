// SPDX-License-Identifier: MIT
// The writer's buffers lent to a reader: a buffer the reader is copying out of stays with
// the reader until the copy is done, even when the bytes are ones it had copied before (the
// writer would otherwise fill it again under the copy).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file/aligned_buffer.h"
#include "platform/file/file_growth.h"

namespace tavrin::platform {
namespace {

// Pages of their own that nothing has touched yet, so that the kernel tells how far a copy
// into them has got (mincore: a page is there once it was written).
class FreshPages {
 public:
  explicit FreshPages(std::size_t size)
      : size_(size),
        data_(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {}
  ~FreshPages() {
    if (data_ != MAP_FAILED) ::munmap(data_, size_);
  }
  FreshPages(const FreshPages&) = delete;
  FreshPages& operator=(const FreshPages&) = delete;

  bool Mapped() const { return data_ != MAP_FAILED; }
  std::uint8_t* data() const { return static_cast<std::uint8_t*>(data_); }
  std::size_t Pages() const { return (size_ + PageSize() - 1) / PageSize(); }
  std::size_t Touched() const {
    std::vector<unsigned char> present(Pages());
    if (::mincore(data_, size_, present.data()) != 0) return 0;
    return static_cast<std::size_t>(
        std::count_if(present.begin(), present.end(), [](unsigned char p) { return p & 1; }));
  }

 private:
  static std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
  std::size_t size_;
  void* data_;
};

constexpr std::size_t kBytes = 32u << 20;  // a copy long enough to be caught under way

std::uint8_t ByteAt(std::size_t offset) { return static_cast<std::uint8_t>(offset * 7 % 251); }

// One try: the reader copies the buffer's bytes out once, then again on a thread of its own;
// the writer asks for a buffer back while that second copy runs. False when the copy was
// not caught under way (the scheduler decides); then nothing is told.
bool TakeBackDuringACopy(bool* kept_with_reader) {
  FileGrowth growth;
  growth.AcceptBuffers();
  AlignedBuffer lent = NewAlignedBuffer(kBytes);
  EXPECT_TRUE(lent);
  for (std::size_t i = 0; i < kBytes; ++i) lent[i] = ByteAt(i);
  const std::uint8_t* const lent_bytes = lent.get();
  EXPECT_TRUE(growth.Publish(lent, kBytes, 0));
  std::vector<std::uint8_t> first(kBytes);
  EXPECT_EQ(growth.CopyAt(first.data(), kBytes, 0), static_cast<std::ptrdiff_t>(kBytes));

  FreshPages again(kBytes);
  EXPECT_TRUE(again.Mapped());
  std::atomic<bool> done{false};
  std::ptrdiff_t copied = 0;
  std::thread reader([&] {
    copied = growth.CopyAt(again.data(), kBytes, 0);
    done = true;
  });
  while (again.Touched() == 0 && !done) std::this_thread::yield();
  const bool begun = again.Touched() > 0;
  AlignedBuffer back = growth.TakeBack(kBytes, false, false);
  const bool under_way = begun && again.Touched() < again.Pages();
  reader.join();
  EXPECT_EQ(copied, static_cast<std::ptrdiff_t>(kBytes));
  EXPECT_EQ(std::memcmp(again.data(), first.data(), kBytes), 0) << "the copy was overwritten";
  *kept_with_reader = back.get() != lent_bytes;
  // Once the copy is done, the buffer goes back to the writer as usual.
  if (*kept_with_reader) {
    EXPECT_EQ(growth.TakeBack(kBytes, false, false).get(), lent_bytes);
  }
  return under_way;
}

TEST(FileGrowth, BufferBeingCopiedStaysWithTheReader) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    bool kept_with_reader = false;
    if (TakeBackDuringACopy(&kept_with_reader)) {
      EXPECT_TRUE(kept_with_reader) << "the writer got back the buffer under the reader's copy";
      return;
    }
  }
  GTEST_SKIP() << "the copy was never caught under way";
}

}  // namespace
}  // namespace tavrin::platform
