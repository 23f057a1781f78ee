// SPDX-License-Identifier: MIT
// A binary file over POSIX descriptors, buffered in both directions; a large written file
// hands its full buffers to a thread of its own, writing in order. Positions and seeks
// behave exactly as if every write had reached the file; a failure is sticky, so a
// failed buffer write turns a later write (at the latest the next but one) into false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sys/types.h>

#include "platform/file/aligned_buffer.h"
#include "platform/file/file_growth.h"
#include "platform/file/write_behind.h"

namespace tavrin::platform {

class BinaryFile {
 public:
  enum class Mode { kRead, kWriteTruncate };

  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens `path` (UTF-16, converted at the system boundary). Closes a file already open.
  bool Open(const std::u16string& path, Mode mode);
  // Opens a file that must not exist yet, for writing: never an existing file, never
  // through a link.
  bool CreateNew(const std::u16string& path);
  // Opens `path` for reading while another thread writes it: the file may not exist yet,
  // and reads past the bytes written so far wait for them until `growth` is finished.
  // Length and Remaining wait for the final size; HasRoom waits only as long as needed.
  bool OpenGrowing(const std::u16string& path, FileGrowth* growth);
  // Flushes and closes; false when buffered bytes could not be written.
  bool Close();
  // For a file written here that nobody reads until it is complete: past its first
  // 512 MiB, its bytes may go to the disk around the page cache (see WriteBehind).
  void SkipCacheWhenLarge() { skip_cache_ = true; }
  // For a file just created: when `growth` accepts buffers, its reader (opened with
  // OpenGrowing) takes the bytes that go around the page cache (as with
  // SkipCacheWhenLarge, past the first 512 MiB) from this file's buffers, so that it never
  // waits for the disk; it reads the bytes before them from the file. Bytes written again
  // over handed-over ones (after a Seek back) reach the file only: the reader sees the
  // bytes as first written, and reads the file (ReadFromFile) for what was changed.
  void HandBuffersTo(FileGrowth* growth);
  bool IsOpen() const { return fd_ >= 0; }
  // Seconds the system took to take the bytes written since the file was opened, on
  // whichever thread wrote them (into the page cache, or to the disk for direct writes):
  // a file's writes go one after another, so no writer of these bytes can be faster.
  // Complete once the file is closed, and kept until it is opened again.
  double WriteSeconds() const { return write_seconds_; }
  bool HasFailed() const { return failed_; }

  // Reads up to `count` bytes; returns how many arrived (fewer at the end or on failure).
  std::size_t ReadSome(void* data, std::size_t count) {
    // Most reads are a few bytes that are already buffered.
    if (mode_ == Mode::kRead && count <= buffer_used_ - buffer_pos_) {
      std::memcpy(data, buffer_.get() + buffer_pos_, count);
      buffer_pos_ += count;
      return count;
    }
    return ReadSomeSlow(data, count);
  }
  // Reading without a copy: the next `count` bytes as one piece of the buffer, or null
  // when fewer are left in the file or they cannot fit in the buffer (then nothing is
  // consumed). Consume(count) moves past them.
  const std::uint8_t* Fetch(std::size_t count);
  void Consume(std::size_t count) { buffer_pos_ += count; }
  // The last `count` bytes read, while all of them are still in the read buffer (null
  // otherwise): a reader can keep the bytes of a record it has just decoded.
  const std::uint8_t* LastRead(std::size_t count) const {
    if (mode_ != Mode::kRead || count > buffer_pos_) return nullptr;
    return buffer_.get() + (buffer_pos_ - count);
  }
  bool WriteAll(const void* data, std::size_t count) {
    // Most writes are a few bytes that fit the buffer.
    if (mode_ == Mode::kWriteTruncate && !failed_ && fd_ >= 0 &&
        count <= capacity_ - buffer_used_) {
      std::memcpy(buffer_.get() + buffer_used_, data, count);
      buffer_used_ += count;
      return true;
    }
    return WriteAllSlow(data, count);
  }
  // The last `count` bytes written, while all of them are still in the write buffer (null
  // once a flush has taken any of them): a writer can keep bytes it has just encoded.
  const std::uint8_t* LastWritten(std::size_t count) const {
    if (mode_ != Mode::kWriteTruncate || failed_ || count > buffer_used_) return nullptr;
    return buffer_.get() + (buffer_used_ - count);
  }
  // Writes `count` bytes over earlier ones at `offset` while all of those are still in the
  // write buffer (true; the position stays), so that a writer can fill in a count it learnt
  // late without a seek; false, and nothing written, once a flush has taken any of them.
  bool RewriteBuffered(std::uint64_t offset, const void* data, std::size_t count) {
    const std::uint64_t end = buffer_offset_ + buffer_used_;
    if (mode_ != Mode::kWriteTruncate || failed_ || offset < buffer_offset_ || offset > end ||
        count > end - offset)
      return false;
    std::memcpy(buffer_.get() + (offset - buffer_offset_), data, count);
    return true;
  }
  // Hands buffered bytes to the system; false when they (or earlier ones) could not be
  // written. Writers call it before they report success, since a destructor cannot.
  bool Flush();

  std::uint64_t Position() const {
    return mode_ == Mode::kRead ? buffer_offset_ + buffer_pos_ : buffer_offset_ + buffer_used_;
  }
  bool Seek(std::uint64_t offset);
  // Writing: the `size` bytes at `offset` will be written again. The system starts reading
  // their pages now, so that many small writes over bytes that went to the disk around the
  // cache do not each wait for their own read. Only advice.
  void WillRewrite(std::uint64_t offset, std::uint64_t size);
  std::uint64_t Length();
  bool SetLength(std::uint64_t length);
  // Bytes between the position and the end (reading); 0 when writing.
  std::uint64_t Remaining();
  // Whether `count` bytes follow the position (reading): count <= Remaining().
  bool HasRoom(std::uint64_t count);
  // Reads `count` bytes at `offset` from the file itself, not from the buffers (which may
  // hold them as they were before a writer changed them); the position stays.
  bool ReadFromFile(std::uint64_t offset, void* data, std::size_t count);
  // The length known without waiting: final, except while a growing file may still grow.
  std::uint64_t KnownLength() const { return read_length_; }

 private:
  bool OpenWith(const std::u16string& path, Mode mode, int extra_flags);
  std::size_t ReadSomeSlow(void* data, std::size_t count);
  bool WriteAllSlow(const void* data, std::size_t count);
  // Growing file: waits until it is `end` bytes long (true) or final and shorter.
  bool GrowTo(std::uint64_t end);
  // Reads at `offset` from the writer's buffers where they hold it, else from the file.
  ssize_t ReadAt(void* data, std::size_t count, std::uint64_t offset);
  // From the file only.
  ssize_t ReadFileAt(void* data, std::size_t count, std::uint64_t offset);
  // pread (after the writer's buffers when `buffers`) that waits at the end of a growing
  // file; retries interrupted calls.
  ssize_t ReadFrom(void* data, std::size_t count, std::uint64_t offset, bool buffers);
  // Writing: whether the buffer at the position goes to the reader too.
  bool HandsOver() const;
  // Flush; `writing_on` false when the file is being closed (no buffer is needed after).
  bool FlushBuffer(bool writing_on);
  // After buffer_ was handed over to the reader: one to fill in its place (false when
  // there is no memory for it).
  bool TakeBackBuffer(bool newest_busy, bool may_wait);
  // A full write buffer goes to the writer thread (and to a reader that takes buffers)
  // and the spare one (or one the reader gave back) takes its place; a file that never
  // fills its buffer starts no thread.
  bool HandOff();
  static constexpr std::size_t kBufferSize = 1 << 20;
  using Buffer = AlignedBuffer;
  std::size_t capacity_ = 0;  // kBufferSize, or less for a small file opened for reading
  int fd_ = -1;
  Mode mode_ = Mode::kRead;
  bool failed_ = false;
  Buffer buffer_;
  std::uint64_t buffer_offset_ = 0;  // file offset of buffer_[0]
  std::size_t buffer_used_ = 0;      // valid bytes (read) or pending bytes (write)
  std::size_t buffer_pos_ = 0;       // next byte to read in buffer_ (read mode)
  std::uint64_t read_length_ = 0;    // file length at open (read mode), so far when growing
  FileGrowth* growth_ = nullptr;     // while the file being read may still grow
  // Writing: the reader the buffers go to. Reading: the writer whose buffers are read,
  // until the file is closed.
  FileGrowth* buffers_ = nullptr;
  bool skip_cache_ = false;
  double write_seconds_ = 0;  // see WriteSeconds; the write-behind thread's part at Close

  // Write mode, once a buffer was handed off: the one filled while the other is written.
  Buffer spare_;
  std::unique_ptr<WriteBehind> behind_;
};

}  // namespace tavrin::platform
