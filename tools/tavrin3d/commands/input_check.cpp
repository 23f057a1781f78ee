// SPDX-License-Identifier: MIT
// What is wrong with an input file, said before any command starts on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "collada/sniff.h"
#include "platform/file/regular_file.h"
#include "tools/tavrin3d/commands/commands.h"

namespace tavrin::tool {
namespace {

// Decides whether a path can serve as a command's input, and says why not. The two Refuse
// functions run the same chain: InputProblem asks whether the file opens at all, SniffInput reads
// its head to find its kind, and a table per command family turns that kind into a reason. An
// empty string means "no objection" at each stage, and Refusal turns the last one into the result.
// Nothing is kept between calls: each stage opens the path anew.
constexpr std::uint32_t kSceneStamp = 20140314;  // second u32 of a scene file
constexpr std::uint32_t kIndexStamp = 20120819;  // first u32 of an index file

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment:
// bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The caller makes sure that four bytes are there.
std::uint32_t LittleEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string InputProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  // stat succeeds on a directory and so leaves no errno to report; the text is made from EISDIR
  // instead.
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  // Only a regular file, opened without blocking: a FIFO would hang the open.
  std::string problem;
  const int fd = platform::OpenRegularFile(path, &problem);
  if (fd < 0) return problem;
  ::close(fd);
  return {};
}

// Compares device and inode, not spelling, so a symbolic or hard link to the same file counts as
// the same. A path that stat cannot reach, such as an output not made yet, gives false.
bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A file with no write bit at all counts as read-only even where access() would allow writing, as
// it does for root: mode 0444 gives true for every user.
bool IsReadOnly(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// A file that cannot be opened is kOther too, with the reason dropped; callers that want the
// reason ask InputProblem first.
InputKind SniffInput(const std::string& path) {
  std::string problem;
  const int fd = platform::OpenRegularFile(path, &problem);
  if (fd < 0) return InputKind::kOther;
  // As far as the model sniffer looks for the root element.
  std::string bytes(1 << 16, '\0');
  // One read may return less than was asked for, so reading goes on until 65536 bytes or the end.
  // A signal only repeats the read; another error ends it, and what arrived so far is judged.
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
  // The stamps sit at different offsets, so the index stamp needs 4 bytes and the scene stamp 8. A
  // shorter file goes on to the content sniffer.
  if (got >= 4 && LittleEndian32(head) == kIndexStamp) return InputKind::kIndexFile;
  if (got >= 8 && LittleEndian32(head + 4) == kSceneStamp) return InputKind::kSceneFile;
  using collada::ContentKind;
  switch (collada::SniffContent(bytes)) {
    case ContentKind::kCollada:
      return InputKind::kCollada;
    case ContentKind::kArchive:
      return InputKind::kArchive;
    case ContentKind::kBinarySkp:
      return InputKind::kBinarySkp;
    case ContentKind::kUnknown:
      break;
  }
  return InputKind::kOther;
}

std::string ModelKindProblem(InputKind kind) {
  switch (kind) {
    case InputKind::kSceneFile:
      return "is a scene file: use dump or index";
    case InputKind::kIndexFile:
      return "is an index file: use dump";
    case InputKind::kBinarySkp:
      return "is a binary SketchUp file: export it as COLLADA or KMZ";
    // kOther passes as well as the model kinds: a file of unknown content is not refused at this
    // point.
    default:
      return {};
  }
}

std::string SceneKindProblem(InputKind kind, bool index_too) {
  switch (kind) {
    case InputKind::kCollada:
      return "is a COLLADA model: use convert or inspect";
    case InputKind::kArchive:
      return "is a KMZ or zip model: use convert or inspect";
    case InputKind::kBinarySkp:
      return "is a binary SketchUp file: export it as COLLADA or KMZ";
    case InputKind::kIndexFile:
      return index_too ? std::string() : "is an index file";
    default:
      return {};
  }
}

namespace {

InputRefusal Refusal(const std::string& what, std::string reason) {
  return reason.empty() ? InputRefusal{} : InputRefusal{what, std::move(reason)};
}

}  // namespace

InputRefusal RefuseModelInput(const std::string& path) {
  std::string problem = InputProblem(path);
  if (!problem.empty()) return Refusal(kCannotRead, std::move(problem));
  return Refusal(kWrongKind, ModelKindProblem(SniffInput(path)));
}

InputRefusal RefuseSceneInput(const std::string& path, bool index_too) {
  std::string problem = InputProblem(path);
  if (!problem.empty()) return Refusal(kCannotRead, std::move(problem));
  return Refusal(kWrongKind, SceneKindProblem(SniffInput(path), index_too));
}

}  // namespace tavrin::tool
