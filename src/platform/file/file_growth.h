// SPDX-License-Identifier: MIT
// The writer's side of a file read while it is written: a reader that reaches the bytes
// written so far waits here until more arrive or the writer says the file is complete.
//
// A reader on another thread of the same process may also take bytes from the writer's
// buffers instead of from the file (AcceptBuffers): from some offset on, the writer hands
// each buffer over once it is written or on its way to the disk, and gets one back once
// the reader has copied it out. Those bytes then need not pass through the page cache,
// and the reader never waits for the disk. At most kHeldBuffers are held: a writer that
// is that far ahead waits for the reader.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/file/aligned_buffer.h"

namespace tavrin::platform {

class FileGrowth {
 public:
  static constexpr std::size_t kHeldBuffers = 16;

  // The file is closed (or will never be written): its size on disk is final.
  void Finish();
  bool Finished();
  // Waits a moment for more bytes (the size is polled) or for the end.
  void Pause();

  // Before the writer starts: a reader will take the bytes from the writer's buffers.
  void AcceptBuffers();
  bool AcceptsBuffers();

  // The writer's side; every buffer it hands over has the capacity it asks TakeBack for.
  // Hands over `buffer` holding `size` bytes of the file at `offset`, leaving it null; true
  // only for the first or when they continue the bytes handed over so far (a buffer that
  // rewrites earlier bytes stays with the writer, and the reader keeps what it took). The
  // bytes before the first are read from the file, which must hold them by then.
  bool Publish(AlignedBuffer& buffer, std::size_t size, std::uint64_t offset);
  // A buffer of `capacity` bytes for the writer to fill: one the reader is done with, else
  // a new one while fewer than kHeldBuffers are held or `may_wait` is false, else waits
  // for the reader. `newest_busy`: the last buffer handed over is still being written.
  // Null when there is no memory.
  AlignedBuffer TakeBack(std::size_t capacity, bool newest_busy, bool may_wait);

  // The reader's side. Copies up to `count` bytes at `offset` from the buffers handed
  // over, waiting for them while the writer is not finished; the number copied, or -1
  // when the buffers do not hold `offset` (before the first one handed over, none handed
  // over yet, taken back already, or past their end once the writer finished): the file
  // then has to be read.
  std::ptrdiff_t CopyAt(void* data, std::size_t count, std::uint64_t offset);
  // The end of the bytes handed over so far (0 before the first).
  std::uint64_t HeldEnd();
  // Waits until bytes past `end` have been handed over, or the writer finished.
  void WaitBeyond(std::uint64_t end);
  // The reader takes nothing more: the writer never waits for it again.
  void ReaderDone();

 private:
  struct Piece {
    AlignedBuffer buffer;
    std::size_t size;
    std::uint64_t offset;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  bool finished_ = false;
  bool accepts_ = false;
  bool reader_done_ = false;
  static constexpr std::uint64_t kNone = UINT64_MAX;
  std::deque<Piece> held_;
  std::uint64_t held_from_ = kNone;          // where the first buffer handed over started
  std::uint64_t end_ = 0;                    // of the bytes handed over
  std::uint64_t consumed_ = 0;               // the reader has copied out every byte before this
  std::uint64_t copying_from_ = UINT64_MAX;  // while the reader copies, where from
};

}  // namespace tavrin::platform
