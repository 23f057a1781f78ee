// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/batch/stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"

namespace tavrin::tool::batch {
namespace {

// A stamp is a few hundred bytes; a larger file there is not one.
constexpr std::size_t kMaxStampBytes = 1 << 16;

// Paths may hold any byte but NUL: a newline inside one must not end its line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // The backslash is doubled as well, otherwise a path holding a backslash and an n would read
    // the same as one holding a newline.
    if (c == '\\' || c == '\n') out += '\\';
    out += c == '\n' ? 'n' : c;
  }
  return out;
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// The part after the head: the files written, with their sizes now; empty when one is
// missing or not a regular file.
std::string OutputLines(const std::string& folder, const std::string& name) {
  std::string lines;
  for (const char* extension : {".mod", ".pre"}) {
    struct stat info {};
    const std::string file = name + extension;
    // lstat does not follow links, so a symbolic link in place of an output counts as not regular.
    if (::lstat(Join(folder, file).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    lines += "output " + Escaped(file) + " " + std::to_string(info.st_size) + "\n";
  }
  return lines;
}

// The stamp's bytes, or empty when it is missing, not a regular file or too large.
std::string ReadStamp(const std::string& path) {
  // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
  // waiting when the name is a FIFO. Type and size are then checked on the descriptor, so they
  // describe the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) <= kMaxStampBytes) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    // A short or failed read gives empty bytes, which StampHolds treats like a missing stamp.
    if (got != static_cast<ssize_t>(bytes.size())) bytes.clear();
  }
  ::close(fd);
  return bytes;
}

// The nanoseconds are not padded: 5 s and 40 ns give "5.40". The text is only compared for
// equality, so it must not be read as a decimal fraction.
std::string Nanoseconds(const struct timespec& time) {
  return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

}  // namespace

std::string StampHead(const std::string& model_path, const std::string& folder,
                      const std::string& settings, std::string* problem) {
  struct stat info {};
  if (::stat(model_path.c_str(), &info) != 0) {
    *problem = std::strerror(errno);
    return {};
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(model_path, error);
  // StampHolds compares this text byte for byte. Changing a key, the order of the lines or their
  // format makes existing stamps stop matching, and their models count as not done.
  std::string head = "tavrin3d stamp 1\nversion " TAVRIN3D_VERSION "\n";
  head += "model " + Escaped(absolute.lexically_normal().native()) + "\n";
  head += "bytes " + std::to_string(info.st_size) + "\n";
  head += "modified " + Nanoseconds(info.st_mtim) + "\n";
  head += "changed " + Nanoseconds(info.st_ctim) + "\n";
  head += "inode " + std::to_string(info.st_ino) + "\n";
  head += "folder " + Escaped(folder) + "\n";
  head += settings;
  return head;
}

bool StampHolds(const std::string& folder, const std::string& head, const std::string& name) {
  const std::string stamp = ReadStamp(Join(folder, kStampFileName));
  if (stamp.empty() || !stamp.starts_with(head)) return false;
  const std::string outputs = OutputLines(folder, name);
  // Everything after the head must equal the fresh output lines, so a changed size, a missing
  // output or extra bytes at the end all make the stamp fail.
  return !outputs.empty() && stamp.compare(head.size(), std::string::npos, outputs) == 0;
}

bool RemoveStamp(const std::string& folder, std::string* reason) {
  // A stamp that was never there counts as removed.
  if (::unlink(Join(folder, kStampFileName).c_str()) == 0 || errno == ENOENT) return true;
  *reason = "cannot remove the stamp " + Join(folder, kStampFileName) + ": " + std::strerror(errno);
  return false;
}

bool WriteStamp(const std::string& folder, const std::string& head, const std::string& name,
                std::string* reason) {
  const std::string outputs = OutputLines(folder, name);
  // Remains the reason when OutputLines finds an output missing, because the condition below then
  // skips the write.
  std::string error = "the scene file or the index file is missing";
  if (!outputs.empty() &&
      platform::WriteFileAtomic(platform::PathFromNative(Join(folder, kStampFileName)),
                                head + outputs, &error))
    return true;
  *reason = "cannot write the stamp " + Join(folder, kStampFileName) + ": " + error;
  return false;
}

}  // namespace tavrin::tool::batch
