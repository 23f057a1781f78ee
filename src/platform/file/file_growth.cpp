// SPDX-License-Identifier: MIT
#include "platform/file/file_growth.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace tavrin::platform {

void FileGrowth::Finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool FileGrowth::Finished() {
  std::lock_guard lock(mutex_);
  return finished_;
}

void FileGrowth::Pause() {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(1), [&] { return finished_; });
}

void FileGrowth::AcceptBuffers() {
  std::lock_guard lock(mutex_);
  accepts_ = true;
}

bool FileGrowth::AcceptsBuffers() {
  std::lock_guard lock(mutex_);
  return accepts_ && !reader_done_;
}

bool FileGrowth::Publish(AlignedBuffer& buffer, std::size_t size, std::uint64_t offset) {
  {
    std::lock_guard lock(mutex_);
    // The first buffer may start anywhere: the reader reads the bytes before it from the file.
    if (!accepts_ || size == 0 || (held_from_ != kNone && offset != end_)) return false;
    // Made before the buffer moves: the writer's disk write may still be using it.
    try {
      held_.emplace_back();
    } catch (const std::bad_alloc&) {
      return false;  // the reader reads the rest from the file
    }
    if (held_from_ == kNone) held_from_ = offset;
    held_.back() = {std::move(buffer), size, offset};
    end_ = offset + size;
  }
  changed_.notify_all();
  return true;
}

AlignedBuffer FileGrowth::TakeBack(std::size_t capacity, bool newest_busy, bool may_wait) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (held_.size() > (newest_busy ? 1u : 0u)) {
      Piece& oldest = held_.front();
      const std::uint64_t oldest_end = oldest.offset + oldest.size;
      // Not while the reader copies out of it.
      if ((reader_done_ || oldest_end <= consumed_) && copying_from_ >= oldest_end) {
        AlignedBuffer buffer = std::move(oldest.buffer);
        held_.pop_front();
        return buffer;
      }
    }
    if (held_.size() < kHeldBuffers || !may_wait || reader_done_) break;
    changed_.wait(lock);
  }
  lock.unlock();
  return NewAlignedBuffer(capacity);
}

std::ptrdiff_t FileGrowth::CopyAt(void* data, std::size_t count, std::uint64_t offset) {
  const std::uint8_t* from = nullptr;
  std::size_t take = 0;
  {
    std::unique_lock lock(mutex_);
    // Bytes before the first buffer handed over are in the file.
    if (held_from_ == kNone || offset < held_from_) return -1;
    changed_.wait(lock, [&] { return finished_ || offset < end_; });
    if (offset >= end_ || held_.empty() || offset < held_.front().offset) return -1;
    // The pieces follow one another without gaps.
    for (const Piece& piece : held_) {
      if (offset < piece.offset + piece.size) {
        from = piece.buffer.get() + (offset - piece.offset);
        take = static_cast<std::size_t>(
            std::min<std::uint64_t>(count, piece.offset + piece.size - offset));
        break;
      }
    }
    copying_from_ = offset;
  }
  std::memcpy(data, from, take);
  {
    std::lock_guard lock(mutex_);
    copying_from_ = UINT64_MAX;
    consumed_ = std::max(consumed_, offset + take);
  }
  changed_.notify_all();
  return static_cast<std::ptrdiff_t>(take);
}

std::uint64_t FileGrowth::HeldEnd() {
  std::lock_guard lock(mutex_);
  return end_;
}

void FileGrowth::WaitBeyond(std::uint64_t end) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return finished_ || end_ > end; });
}

void FileGrowth::ReaderDone() {
  {
    std::lock_guard lock(mutex_);
    reader_done_ = true;
  }
  changed_.notify_all();
}

}  // namespace tavrin::platform
