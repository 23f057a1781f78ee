// SPDX-License-Identifier: MIT
// tavrin3d report: result files written by hand (the line format of docs/batch.md), merged
// into the summary, the rerun list and the page; the page opened in a headless browser.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Runs `tavrin3d report` on small result files and checks its output, its exit code and the files
// it writes. Line builds one JSON line, FirstRun and SecondRun join such lines into two runs of
// one batch, and Write stores them, closing the file before it returns so that the tool finds it
// whole. The tool runs in the test's own temporary folder, which is why the arguments are bare
// file names. The last test opens the page through LoadedPage in the browser that Browser finds
// and reads the rows back in the order the page's script gave them.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The values are pasted in unescaped, so `model` and `status` must already be valid inside a JSON
// string. `rest` holds further members without braces and must not be empty, because a comma comes
// before it: Line("x", "done", "\"warnings\":[]") ends in "status":"done","warnings":[]} and a
// line end.
std::string Line(const std::string& model, const std::string& status, const std::string& rest) {
  return R"({"schema":"tavrin3d-results/1","model":")" + model + R"(","status":")" + status +
         "\"," + rest + "}\n";
}

// Three models over two runs: a.dae converted, then found up to date; b.dae failed; c.dae
// failed first and converted on the rerun.
std::string FirstRun(const fs::path& out) {
  const std::string folder = (out / "a.dae").string();
  return Line("m/a.dae", "converted",
              R"("list":"/data/list.txt","output_folder":")" + folder +
                  R"(","warnings":["a note"],"figures":{"nodes":3,"faces":10,"triangles":24,)"
                  R"("textures_exported":2},"seconds":{"total":0.5},"preview":")" +
                  folder + R"(/preview.png")") +
         Line(
             "m/b.dae", "failed",
             R"("list":"/data/list.txt","output_folder":null,"reason":"No such file or directory","warnings":[])") +
         Line("/abs/c.dae", "failed",
              R"("output_folder":")" + (out / "c.dae").string() +
                  R"(","reason":"the model is damaged","warnings":[])");
}

// The skipped line for m/a.dae carries no figures and no warnings, so the totals have to take
// those from the first run: 10 + 5 = 15 faces, 24 + 6 = 30 triangles, 2 + 0 = 2 textures, and the
// one warning "a note".
std::string SecondRun(const fs::path& out) {
  return Line("m/a.dae", "skipped",
              R"("output_folder":")" + (out / "a.dae").string() +
                  R"(","warnings":[],"figures":null)") +
         Line("/abs/c.dae", "converted",
              R"("output_folder":")" + (out / "c.dae").string() +
                  R"(","warnings":[],"figures":{"nodes":1,"faces":5,"triangles":6,)"
                  R"("textures_exported":0},"preview":null)");
}

TEST(BatchReport, MergesRunsIntoOneSummaryAndRerunList) {
  TempDir dir;
  Write(dir.path() / "r0.jsonl", FirstRun(dir.path() / "out"));
  Write(dir.path() / "r1.jsonl", SecondRun(dir.path() / "out"));
  // Statuses come from the second file where it has the model: a.dae counts as up to date and
  // c.dae as converted. b.dae is missing there and stays failed; its "list" member,
  // /data/list.txt, is what turns m/b.dae into /data/m/b.dae in the rerun list.
  const ToolResult run = RunToolIn(dir, "report r0.jsonl r1.jsonl --failed-list failed.txt");
  EXPECT_EQ(run.exit_code, 1) << run.err;  // b.dae is still failed
  EXPECT_EQ(run.out,
            "3 models: 1 converted, 1 up to date, 1 failed\n"
            "output: 15 faces, 30 triangles, 2 textures exported; 1 warnings\n"
            "failed (1):\n"
            "  m/b.dae: No such file or directory\n");
  EXPECT_EQ(run.err, "");
  // Listed as `convert --from` reads it: relative to its list's folder.
  EXPECT_EQ(ReadFileBytes(dir.path() / "failed.txt"),
            "# the models that failed, for tavrin3d convert --from\n/data/m/b.dae\n");

  const ToolResult json = RunToolIn(dir, "report r0.jsonl r1.jsonl --json");
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["schema"], 1);
  EXPECT_EQ(doc["models"], 3);
  EXPECT_EQ(doc["converted"], 1);
  EXPECT_EQ(doc["skipped"], 1);
  EXPECT_EQ(doc["failed"], 1);
  EXPECT_EQ(doc["totals"]["triangles"], 30);
  // Stops the test here if the list is empty, since element 0 is read next.
  ASSERT_EQ(doc["failed_models"].size(), 1u);
  EXPECT_EQ(doc["failed_models"][0]["model"], "m/b.dae");
  EXPECT_TRUE(doc["failed_models"][0]["output_folder"].is_null());
}

// A blank line, then a line a dying writer left without its end.
std::string CutLine() {
  std::string text = "\n";
  text.append(Line("x", "failed", "\"reason\":\"r\""), 0, 40);
  return text;
}

TEST(BatchReport, SkipsWhatIsNotAResultLineAndSaysWhere) {
  struct Case {
    std::string text;
    std::string warning;
  } cases[] = {
      {"not json\n", "bad.jsonl:1: warning: skipped: not JSON"},
      {"[1,2]\n", "bad.jsonl:1: warning: skipped: not a JSON object"},
      {R"({"schema":"other/1","model":"x","status":"converted"})"
       "\n",
       "bad.jsonl:1: warning: skipped: not a result line of this tool's schema"},
      {Line("x", "done", "\"warnings\":[]"),
       "bad.jsonl:1: warning: skipped: no status of converted, skipped or failed"},
      {CutLine(), "bad.jsonl:2: warning: skipped: cut short"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Write(dir.path() / "bad.jsonl", c.text);
    Write(dir.path() / "good.jsonl", Line("g.dae", "converted", R"("figures":{"faces":1})"));
    const ToolResult run = RunToolIn(dir, "report bad.jsonl good.jsonl");
    // A skipped line is just a warning: the good file is still counted and the exit code stays 0.
    EXPECT_EQ(run.exit_code, 0) << c.text;
    EXPECT_EQ(run.err, "tavrin3d: " + c.warning + "\n") << c.text;
    // 46 characters are the whole first line with its line end; the totals after it are not
    // compared.
    EXPECT_EQ(run.out.substr(0, 46), "1 models: 1 converted, 0 up to date, 0 failed\n") << c.text;
  }
  TempDir dir;
  Write(dir.path() / "good.jsonl", Line("g.dae", "converted", "\"warnings\":[]"));
  // Unlike a bad line, a file that cannot be read makes the exit code 1, yet the files that can be
  // read are still reported.
  const ToolResult missing = RunToolIn(dir, "report missing.jsonl good.jsonl");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("missing.jsonl: not read: No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out.substr(0, 9), "1 models:");
}

TEST(BatchReport, PageEscapesNamesAndLinksPreviewsFromItsFolder) {
  TempDir dir;
  // The # has to appear as %23 in the page's link, or a browser would take the rest of the path
  // for a fragment.
  const std::string folder = (dir.path() / "out" / "a#1.dae").string();
  // The model's name passes two layers of escaping: the C++ literal yields <b>&\"x.dae, which JSON
  // reads as <b>&"x.dae.
  Write(dir.path() / "r.jsonl",
        Line("<b>&\\\"x.dae", "failed", R"("reason":"<script>","warnings":["w<1>"])") +
            Line("m/a#1.dae", "converted",
                 R"("output_folder":")" + folder + R"(","preview":")" + folder +
                     R"(/preview.png","figures":{"faces":1})") +
            Line("m/z.dae", "converted", R"("preview":"/elsewhere/p q.png")"));
  const ToolResult run = RunToolIn(dir, "report r.jsonl --html page.html");
  // The exit code is 1 because one model failed; the page is written all the same.
  ASSERT_EQ(run.exit_code, 1) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string page = ReadFileBytes(dir.path() / "page.html");
  EXPECT_NE(page.find("<td>&lt;b&gt;&amp;&quot;x.dae</td>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<script>\""), std::string::npos);
  EXPECT_NE(page.find("<li>w&lt;1&gt;</li>"), std::string::npos);
  // A preview below the page's folder is linked relative to it, so page and output can move
  // together. The one under /elsewhere gets a full file URL instead, its space written as %20.
  EXPECT_NE(page.find("src=\"out/a%231.dae/preview.png\""), std::string::npos);
  EXPECT_NE(page.find("src=\"file:///elsewhere/p%20q.png\""), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);  // nothing fetched from the network
}

// A 1x1 PNG, byte for byte.
const unsigned char kPixelPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xC9, 0xFE, 0x92,
    0xEF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Returns an empty string when neither path exists; the caller has to check that before it builds
// a command.
std::string Browser() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (fs::exists(name)) return name;
  return "";
}

// The page as the browser has it once loaded and its script has run.
std::string LoadedPage(const std::string& browser, const fs::path& page, const std::string& hash) {
  // The single quotes keep the shell from reading # as a comment or splitting the path, so neither
  // path nor hash may contain a single quote. The virtual time budget lets timers and loading run
  // ahead before the page is dumped.
  const std::string command = "'" + browser +
                              "' --headless --no-sandbox --disable-gpu --disable-dev-shm-usage "
                              "--allow-file-access-from-files "
                              "--virtual-time-budget=5000 --dump-dom 'file://" +
                              page.string() + hash + "' 2>/dev/null";
  std::string dom;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A failed start gives an empty page, which the caller notices when it finds no row in it.
  if (!pipe) return dom;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) dom.append(buffer, n);
  ::pclose(pipe);
  return dom;
}

TEST(BatchReport, BrowserSortsTheTableAndShowsThePreviews) {
  const std::string browser = Browser();
  if (browser.empty()) {
    // On CI a missing browser fails the test, so that the check cannot drop out unnoticed;
    // elsewhere the test is skipped. Both macros leave the test at once.
    if (std::getenv("CI") != nullptr) FAIL() << "no chromium to open the page (scripts/setup)";
    GTEST_SKIP() << "no chromium to open the page (scripts/setup)";
  }
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  std::ofstream(dir.path() / "out" / "p.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(kPixelPng), sizeof kPixelPng);
  const std::string shown = (dir.path() / "out" / "p.png").string();
  // The lines stand in the order small, large, middle, so neither this order nor its reverse
  // passes for the sorted one. gone.png is not created, which leaves two of the three previews to
  // show.
  Write(
      dir.path() / "r.jsonl",
      Line("small.dae", "converted", R"("figures":{"faces":2},"preview":")" + shown + "\"") +
          Line("large.dae", "converted", R"("figures":{"faces":900},"preview":")" + shown + "\"") +
          Line(
              "middle.dae", "converted",
              R"("figures":{"faces":40},"preview":")" + (dir.path() / "gone.png").string() + "\""));
  ASSERT_EQ(RunToolIn(dir, "report r.jsonl --html page.html -q").exit_code, 0);
  // The minus asks for descending order: 900, 40, 2 faces.
  const std::string dom = LoadedPage(browser, dir.path() / "page.html", "#sort=-faces");
  const std::size_t large = dom.find("<td>large.dae</td>");
  const std::size_t middle = dom.find("<td>middle.dae</td>");
  const std::size_t small = dom.find("<td>small.dae</td>");
  // Checking the small row is enough: if one of the others were missing, its position would be
  // npos, the largest value, and a comparison below would fail.
  ASSERT_NE(small, std::string::npos) << dom.substr(0, 2000);
  EXPECT_LT(large, middle);
  EXPECT_LT(middle, small);
  EXPECT_NE(dom.find("2 of 3 previews shown"), std::string::npos) << dom;
}

}  // namespace
}  // namespace tavrin::testing
