// SPDX-License-Identifier: MIT
// The commands that read a scene or an index file hold one node at a time: the peak memory
// of the tool, run as a child process, grows by far less than the file when the file grows
// by many nodes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/scene_draft.h"
#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"

namespace tavrin {
namespace {

using testing::TempDir;

// The tool's peak resident size in bytes, run with `args` as a child of this process and
// its output thrown away; -1 when it did not exit 0.
long long PeakBytes(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string tool = TAVRIN3D_TOOL_PATH;
  argv.push_back(tool.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

// A scene file whose top node holds `groups` groups, each a node of 10 faces of 100
// vertices (about 104 KB). Written piece by piece from one group's bytes, so that this
// process stays small: the draft's bytes are the header, the top node up to its group
// count, one group entry (a transform and the node), and the instance count. Each group's
// first vertex is moved, so that no two export as one shared mesh.
void WriteScene(const std::filesystem::path& path, std::uint32_t groups) {
  testkit::DraftScene scene;
  scene.top.name = u"Top";
  testkit::DraftNode node{u"Part", {}, {}, {}};
  const std::u16string red = u"Red";
  for (int i = 0; i < 10; ++i) node.faces.push_back(testkit::MakeDraftFace(100, &red, nullptr));
  scene.top.groups.push_back({platform::Matrix3d(), node});
  const std::string bytes = testing::DraftBytes(scene);
  const std::size_t prefix = 36 + fileio::EncodedStringSize(scene.model_name) + 128 +
                             fileio::EncodedStringSize(scene.top.name) + 4 + 4;
  const std::string group = bytes.substr(prefix, bytes.size() - prefix - 4);
  std::string head = bytes.substr(0, prefix);
  const std::uint32_t nodes = groups + 1;
  std::memcpy(head.data() + 32, &nodes, 4);
  std::memcpy(head.data() + prefix - 4, &groups, 4);
  // The group's transform, its node's name and face count, the first face's two material
  // blocks and its two counts come before the first vertex's x.
  const std::size_t first_x = 128 + fileio::EncodedStringSize(node.name) + 4 +
                              (1 + 8 + fileio::EncodedStringSize(red) + 16 + 1 + 4) + 1 + 8;
  std::string placed = group;
  std::ofstream out(path, std::ios::binary);
  out << head;
  for (std::uint32_t i = 0; i < groups; ++i) {
    const double x = i;
    std::memcpy(placed.data() + first_x, &x, 8);
    out << placed;
  }
  out << bytes.substr(bytes.size() - 4);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
constexpr bool kSanitizer = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizer = false;
#endif

TEST(StreamingMemory, PeakStaysNearOneNodeWhateverTheFileSize) {
  // AddressSanitizer keeps freed memory in quarantine, and ThreadSanitizer's allocator and
  // shadow grow with every allocation: a peak then counts them all.
  if (kSanitizer) GTEST_SKIP() << "peaks mean nothing under a sanitizer";
  TempDir dir;
  const std::string small = (dir.path() / "small.mod").string();
  const std::string large = (dir.path() / "large.mod").string();
  WriteScene(small, 1);
  WriteScene(large, 400);
  ASSERT_GT(std::filesystem::file_size(large), 40'000'000u);
  // Each index file through the index command, whose own memory is not measured here.
  for (const std::string& mod : {small, large})
    ASSERT_GT(PeakBytes({"index", mod, "-o", mod + ".pre"}), 0);
  const struct {
    const char* what;
    std::vector<std::string> small_args, large_args;
  } commands[] = {
      {"preview",
       {"preview", small, "--size", "64x48", "-o", small + ".png"},
       {"preview", large, "--size", "64x48", "-o", large + ".png"}},
      {"export", {"export", small, "-o", small + ".glb"}, {"export", large, "-o", large + ".glb"}},
      {"dump of the index file",
       {"dump", "--depth", "1", small + ".pre"},
       {"dump", "--depth", "1", large + ".pre"}},
  };
  // The tree of the large file alone would take about twice its size.
  constexpr long long kAllowedGrowth = 16ll << 20;
  for (const auto& c : commands) {
    const long long small_peak = PeakBytes(c.small_args);
    const long long large_peak = PeakBytes(c.large_args);
    ASSERT_GT(small_peak, 0) << c.what;
    ASSERT_GT(large_peak, 0) << c.what;
    EXPECT_LT(large_peak - small_peak, kAllowedGrowth)
        << c.what << ": " << small_peak << " -> " << large_peak << " bytes";
  }
}

}  // namespace
}  // namespace tavrin
