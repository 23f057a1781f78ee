// SPDX-License-Identifier: MIT
#include "platform/file/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#include "platform/file/regular_file.h"
#include "platform/text/utf.h"

namespace tavrin::platform {

BinaryFile::~BinaryFile() { Close(); }

bool BinaryFile::Open(const std::u16string& path, Mode mode) { return OpenWith(path, mode, 0); }

bool BinaryFile::CreateNew(const std::u16string& path) {
  return OpenWith(path, Mode::kWriteTruncate, O_EXCL | O_NOFOLLOW);
}

bool BinaryFile::OpenWith(const std::u16string& path, Mode mode, int extra_flags) {
  Close();
  write_seconds_ = 0;
  const std::string native = PathToNative(path);
  int fd = -1;
  if (mode == Mode::kRead) {
    // Only regular files: a FIFO or a device would block the open or never end.
    std::string reason;
    fd = OpenRegularFile(native, &reason);
  } else {
    // Not writable by other users, whatever the umask.
    do {
      fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_flags, 0644);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  mode_ = mode;
  failed_ = false;
  capacity_ = kBufferSize;
  if (mode == Mode::kRead && static_cast<std::uint64_t>(st.st_size) < kBufferSize)
    capacity_ = std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 4096);
  buffer_ = NewAlignedBuffer(capacity_);
  if (!buffer_) {
    Close();
    return false;
  }
  buffer_offset_ = 0;
  buffer_used_ = 0;
  buffer_pos_ = 0;
  read_length_ = mode == Mode::kRead ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

bool BinaryFile::OpenGrowing(const std::u16string& path, FileGrowth* growth) {
  Close();
  // The writer creates the file; one last try after it finished tells whether it did.
  // A writer that handed buffers over made it already: one that cannot be opened then
  // never will, and the writer must not wait for this reader.
  for (;;) {
    const bool finished = growth->Finished();
    const bool handed_over = growth->HeldEnd() > 0;
    if (Open(path, Mode::kRead)) break;
    if (finished || handed_over) {
      growth->ReaderDone();
      return false;
    }
    growth->Pause();
  }
  Buffer full = NewAlignedBuffer(kBufferSize);
  if (!full) {
    Close();
    growth->ReaderDone();
    return false;
  }
  buffer_ = std::move(full);
  capacity_ = kBufferSize;
  growth_ = growth;
  if (growth->AcceptsBuffers()) buffers_ = growth;
  return true;
}

void BinaryFile::HandBuffersTo(FileGrowth* growth) {
  if (fd_ < 0 || mode_ != Mode::kWriteTruncate || !growth->AcceptsBuffers()) return;
  buffers_ = growth;
  skip_cache_ = true;
}

bool BinaryFile::GrowTo(std::uint64_t end) {
  while (growth_ && read_length_ < end) {
    // Finished before the size is taken: that size is then the final one.
    const bool finished = growth_->Finished();
    // The writer's buffers tell how far it got; the final size is the file's own.
    const std::uint64_t handed_over = buffers_ && !finished ? growth_->HeldEnd() : 0;
    struct stat st {};
    if (handed_over == 0 && ::fstat(fd_, &st) != 0) {
      failed_ = true;
      growth_ = nullptr;
      break;
    }
    const auto size = handed_over > 0 ? handed_over : static_cast<std::uint64_t>(st.st_size);
    read_length_ = std::max(read_length_, size);
    if (finished) {
      growth_ = nullptr;
      read_length_ = size;
    } else if (read_length_ < end && handed_over > 0) {
      growth_->WaitBeyond(read_length_);
    } else if (read_length_ < end) {
      growth_->Pause();
    }
  }
  return read_length_ >= end;
}

ssize_t BinaryFile::ReadAt(void* data, std::size_t count, std::uint64_t offset) {
  return ReadFrom(data, count, offset, buffers_ != nullptr);
}

ssize_t BinaryFile::ReadFileAt(void* data, std::size_t count, std::uint64_t offset) {
  return ReadFrom(data, count, offset, false);
}

ssize_t BinaryFile::ReadFrom(void* data, std::size_t count, std::uint64_t offset, bool buffers) {
  for (;;) {
    if (buffers) {
      const std::ptrdiff_t n = buffers_->CopyAt(data, count, offset);
      if (n >= 0) return n;
    }
    const ssize_t n = ::pread(fd_, data, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // At the end of what is written so far: wait for more (which may come as a buffer).
    if (n == 0 && growth_ && GrowTo(offset + 1)) continue;
    return n;
  }
}

bool BinaryFile::ReadFromFile(std::uint64_t offset, void* data, std::size_t count) {
  if (fd_ < 0 || mode_ != Mode::kRead || failed_) return false;
  auto* out = static_cast<std::uint8_t*>(data);
  while (count > 0) {
    const ssize_t n = ReadFileAt(out, count, offset);
    if (n <= 0) return false;
    out += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool BinaryFile::Close() {
  growth_ = nullptr;
  skip_cache_ = false;
  if (mode_ == Mode::kRead && buffers_) buffers_->ReaderDone();
  if (fd_ < 0) {
    buffers_ = nullptr;
    return true;
  }
  bool ok = FlushBuffer(false);
  buffers_ = nullptr;
  if (behind_) write_seconds_ += behind_->BusySeconds();
  behind_.reset();
  spare_.reset();
  if (::close(fd_) != 0 && mode_ == Mode::kWriteTruncate) ok = false;
  fd_ = -1;
  buffer_.reset();
  buffer_used_ = buffer_pos_ = 0;
  return ok && !failed_;
}

bool BinaryFile::Flush() { return FlushBuffer(true); }

bool BinaryFile::FlushBuffer(bool writing_on) {
  if (behind_ && !behind_->Wait()) failed_ = true;
  if (fd_ < 0 || mode_ != Mode::kWriteTruncate || buffer_used_ == 0) return !failed_;
  if (failed_) return false;
  const auto start = std::chrono::steady_clock::now();
  std::size_t done = 0;
  while (done < buffer_used_) {
    const ssize_t n = ::pwrite(fd_, buffer_.get() + done, buffer_used_ - done,
                               static_cast<off_t>(buffer_offset_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  write_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Every write is done: the reader may take this one, and a new one is not waited for.
  if (HandsOver() && buffers_->Publish(buffer_, buffer_used_, buffer_offset_) && writing_on &&
      !TakeBackBuffer(false, false))
    return false;
  buffer_offset_ += buffer_used_;
  buffer_used_ = 0;
  return true;
}

bool BinaryFile::HandsOver() const {
  return buffers_ && mode_ == Mode::kWriteTruncate && buffer_offset_ >= DirectWritesFrom();
}

bool BinaryFile::TakeBackBuffer(bool newest_busy, bool may_wait) {
  buffer_ = buffers_->TakeBack(capacity_, newest_busy, may_wait);
  if (!buffer_) failed_ = true;
  return !failed_;
}

const std::uint8_t* BinaryFile::Fetch(std::size_t count) {
  if (fd_ < 0 || mode_ != Mode::kRead || failed_) return nullptr;
  if (count <= buffer_used_ - buffer_pos_) return buffer_.get() + buffer_pos_;
  if (count > capacity_ || !HasRoom(count)) return nullptr;
  // Keep the unread tail, moved to the front, and fill up behind it.
  const std::size_t tail = buffer_used_ - buffer_pos_;
  std::memmove(buffer_.get(), buffer_.get() + buffer_pos_, tail);
  buffer_offset_ += buffer_pos_;
  buffer_pos_ = 0;
  buffer_used_ = tail;
  while (buffer_used_ < count) {
    const ssize_t n = ReadAt(buffer_.get() + buffer_used_, capacity_ - buffer_used_,
                             buffer_offset_ + buffer_used_);
    if (n < 0) failed_ = true;
    if (n <= 0) return nullptr;
    buffer_used_ += static_cast<std::size_t>(n);
  }
  return buffer_.get();
}

std::size_t BinaryFile::ReadSomeSlow(void* data, std::size_t count) {
  if (fd_ < 0 || mode_ != Mode::kRead || failed_) return 0;
  auto* out = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < count) {
    if (buffer_pos_ == buffer_used_) {
      buffer_offset_ += buffer_used_;
      buffer_used_ = buffer_pos_ = 0;
      // Large requests bypass the buffer.
      if (count - done >= capacity_) {
        const ssize_t n = ReadAt(out + done, count - done, buffer_offset_);
        if (n < 0) failed_ = true;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
        buffer_offset_ += static_cast<std::uint64_t>(n);
        continue;
      }
      const ssize_t n = ReadAt(buffer_.get(), capacity_, buffer_offset_);
      if (n < 0) failed_ = true;
      if (n <= 0) break;
      buffer_used_ = static_cast<std::size_t>(n);
    }
    const std::size_t take = std::min(count - done, buffer_used_ - buffer_pos_);
    std::memcpy(out + done, buffer_.get() + buffer_pos_, take);
    buffer_pos_ += take;
    done += take;
  }
  return done;
}

bool BinaryFile::WriteAllSlow(const void* data, std::size_t count) {
  if (fd_ < 0 || mode_ != Mode::kWriteTruncate || failed_) return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    if (buffer_used_ == capacity_ && !HandOff()) return false;
    const std::size_t take = std::min(count, capacity_ - buffer_used_);
    std::memcpy(buffer_.get() + buffer_used_, in, take);
    buffer_used_ += take;
    in += take;
    count -= take;
  }
  return true;
}

bool BinaryFile::HandOff() {
  if (!behind_) {
    // A reader that takes the buffers gives them back: no spare of our own.
    if (!buffers_) spare_ = NewAlignedBuffer(capacity_);
    try {
      if (spare_ || buffers_) behind_ = std::make_unique<WriteBehind>(fd_, skip_cache_);
    } catch (const std::exception&) {
      // No thread to be had: the file is written from this one, as a small file is.
    }
    if (!behind_) {
      spare_.reset();
      return Flush();
    }
  }
  if (!behind_->Submit(buffer_.get(), buffer_used_, buffer_offset_)) {
    failed_ = true;
    return false;
  }
  if (HandsOver() && buffers_->Publish(buffer_, buffer_used_, buffer_offset_)) {
    // The buffer being written is the reader's too now; another takes its place.
    if (!TakeBackBuffer(true, true)) return false;
  } else {
    // Bytes written again over earlier ones stay with the file alone.
    if (!spare_) spare_ = NewAlignedBuffer(capacity_);
    if (!spare_) {
      failed_ = true;
      return false;
    }
    buffer_.swap(spare_);
  }
  buffer_offset_ += buffer_used_;
  buffer_used_ = 0;
  return true;
}

bool BinaryFile::Seek(std::uint64_t offset) {
  if (fd_ < 0 || failed_) return false;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (mode_ == Mode::kWriteTruncate) {
    if (!Flush()) return false;
    buffer_offset_ = offset;
    return true;
  }
  if (offset >= buffer_offset_ && offset <= buffer_offset_ + buffer_used_) {
    buffer_pos_ = static_cast<std::size_t>(offset - buffer_offset_);
    return true;
  }
  buffer_offset_ = offset;
  buffer_used_ = buffer_pos_ = 0;
  return true;
}

void BinaryFile::WillRewrite(std::uint64_t offset, std::uint64_t size) {
  if (fd_ < 0 || mode_ != Mode::kWriteTruncate || size == 0) return;
  if (offset > static_cast<std::uint64_t>(INT64_MAX) || size > INT64_MAX - offset) return;
  // Once the writer thread is idle: a read beside a direct write in flight could cache the
  // bytes from before it.
  if (behind_ && !behind_->Wait()) failed_ = true;
  static_cast<void>(::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(size),
                                    POSIX_FADV_WILLNEED));
}

std::uint64_t BinaryFile::Length() {
  if (fd_ < 0) return 0;
  if (mode_ == Mode::kRead) {
    GrowTo(UINT64_MAX);
    return read_length_;
  }
  if (behind_ && !behind_->Wait()) failed_ = true;  // the size on disk counts handed-off bytes
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  const std::uint64_t on_disk = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t pending = buffer_offset_ + buffer_used_;
  return buffer_used_ > 0 && pending > on_disk ? pending : on_disk;
}

bool BinaryFile::SetLength(std::uint64_t length) {
  if (fd_ < 0 || mode_ != Mode::kWriteTruncate || !Flush()) return false;
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

std::uint64_t BinaryFile::Remaining() {
  if (fd_ < 0 || mode_ != Mode::kRead) return 0;
  GrowTo(UINT64_MAX);
  const std::uint64_t pos = Position();
  return pos < read_length_ ? read_length_ - pos : 0;
}

bool BinaryFile::HasRoom(std::uint64_t count) {
  if (fd_ < 0 || mode_ != Mode::kRead) return count == 0;
  const std::uint64_t pos = Position();
  return count <= UINT64_MAX - pos && GrowTo(pos + count);
}

}  // namespace tavrin::platform
