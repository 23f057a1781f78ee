// SPDX-License-Identifier: MIT
// A COLLADA document broken near its start is refused from its first bytes, with the error
// the whole document gives, and never a sound document for the bytes that follow its head.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "collada/collada_reader.h"
#include "collada/loader.h"
#include "model/model.h"
#include "platform/text/utf.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;

// Markup of every kind the parse meets: text with references, comments, CDATA and
// instructions holding '<' and '>', attribute values holding '>'.
std::string SoundDocument() {
  Dae dae;
  dae.geometries = Geometry("g", kSquare, 4, Triangles("g", "m", 1, "0 1 2"));
  dae.scene = "<!-- a <comment> with <b>tags</b> --><node name=\"a&gt;b &amp; c\">";
  dae.scene += InstanceGeometry("g");
  dae.scene += "</node><?pi <x> ?><extra><![CDATA[ <y> ]]>1 &lt; 2</extra>";
  return dae.Text();
}

std::string WholeError(std::string text) {
  model::Model model;
  return collada::LoadModelBuffer(text.data(), text.size(), &model, 1).message;
}

TEST(XmlHead, NoHeadOfASoundDocumentIsRefused) {
  const std::string text = SoundDocument();
  ASSERT_EQ(WholeError(text), "");
  for (std::size_t size = 0; size <= text.size(); ++size)
    EXPECT_EQ(collada::FirstXmlError(std::string_view(text).substr(0, size)).message, "")
        << "head of " << size << " bytes";
}

TEST(XmlHead, AHeadThatShowsTheErrorGivesTheWholeDocumentsError) {
  const std::string sound = SoundDocument();
  const std::size_t node = sound.find("<node ");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a tag without a name", std::string(sound).insert(node, "<")},
      {"an end tag that does not match", std::string(sound).insert(node, "<a></b>")},
      {"an attribute without a value", std::string(sound).insert(node, "<a b></a>")},
      {"a bare < in text", std::string(sound).insert(node, "<a>1 < 2</a>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string whole = WholeError(c.text);
    ASSERT_NE(whole, "");
    std::size_t shown_from = 0;
    for (std::size_t size = node; size <= c.text.size(); ++size) {
      const std::string head =
          collada::FirstXmlError(std::string_view(c.text).substr(0, size)).message;
      if (head.empty()) continue;
      EXPECT_EQ(head, whole) << "head of " << size << " bytes";
      if (shown_from == 0) shown_from = size;
    }
    // Shown once the head reaches the next markup after the error.
    EXPECT_GT(shown_from, node);
    EXPECT_LT(shown_from, node + 40);
  }
}

long PeakKib() {
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : -1;
}

// A 1.9 GB file broken at its 137th byte is refused without being read whole: a forked
// child's peak resident size grows by far less than the file.
TEST(XmlHead, ALargeFileBrokenNearItsStartIsNotReadWhole) {
  TempDir dir;
  const std::filesystem::path path = dir.path() / "large.dae";
  std::string head =
      "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
      "version=\"1.4.1\"><asset></asset><library_geometries><<bad";
  const std::size_t broken = head.find("<<") + 1;  // the second '<' starts no tag
  for (int i = 0; i < 300000; ++i) head += "<b/>";
  WriteFileBytes(path, head);
  std::filesystem::resize_file(path, std::uintmax_t{1900} << 20);  // the rest a hole
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    malloc_trim(0);
    const long before = PeakKib();
    model::Model model;
    const collada::LoadResult result =
        collada::LoadModelFile(platform::PathFromNative(path.string()), &model, 2);
    std::string expected = "XML error: Could not determine tag type at byte ";
    expected += std::to_string(broken);
    const long growth = result.message == expected ? PeakKib() - before : -1;
    const bool sent = write(pipe_ends[1], &growth, sizeof growth) == sizeof growth;
    _exit(sent ? 0 : 1);
  }
  close(pipe_ends[1]);
  long growth = -1;
  if (child < 0 || read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(pipe_ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  ASSERT_GE(growth, 0) << "the load did not fail with the error at byte " << broken;
  EXPECT_LT(growth, 64 * 1024) << "KiB";
}

}  // namespace
}  // namespace tavrin::testing
