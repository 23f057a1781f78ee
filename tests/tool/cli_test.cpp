// SPDX-License-Identifier: MIT
// The command line as users of GNU tools expect it: option forms, help everywhere, usage
// errors (exit 2, nothing touched) and one shape for every error about a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "image/image.h"
#include "tests/support/flat_image.h"
#include "tests/support/sample_scene.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Drives the command line through Run and checks exit code, standard output and standard error
// against literal text. Three exit codes carry the contract: 0 for success, 1 when a file cannot
// be used, 2 when the arguments themselves are wrong. The fixture gives each test a fresh folder
// with an image and a scene file, so tests do not depend on each other; inside a test, later runs
// see what earlier ones wrote.
const std::string kHouse = std::string(TAVRIN3D_SOURCE_DIR) + "/examples/house.dae";

std::string Png(std::uint32_t width, std::uint32_t height) {
  return FlatImageBytes(width, height, image::Format::kPng, 90);
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.path() / "big.png", Png(300, 200));
    // FileErrorsHaveOneShape compares this file with a second DraftBytes(SampleScene()), so the
    // two calls must give the same bytes.
    WriteFileBytes(dir_.path() / "scene.mod", DraftBytes(SampleScene()));
    // Settings of their own, so that no test reads or writes the user's.
    env_ = "TAVRIN3D_SETTINGS=" + Quoted(dir_.path() / "settings.ini");
  }
  // args is one command-line string, so a caller quotes a path that may hold spaces, as the tests
  // do with kHouse.
  ToolResult Run(const std::string& args) { return RunToolIn(dir_, args, env_); }
  TempDir dir_;
  std::string env_;
};

TEST_F(Cli, OptionFormsMeanTheSame) {
  // Each pair must print the same and exit the same way.
  const struct {
    const char* a;
    const char* b;
  } pairs[] = {
      {"optimize -n --mode=2 --max-pixels=100 --scale=0.5 big.png",
       "optimize --dry-run --mode 2 --max-pixels 100 --scale 0.5 big.png"},
      {"dump --depth=1 scene.mod", "dump scene.mod --depth 1"},
      {"help convert", "convert --help"},
      {"help", "--help"},
      {"help help", "help --help"},
      {"convert -h", "convert --help"},
      {"-V", "--version"},
      {"-q dump scene.mod", "dump --quiet scene.mod"},
  };
  for (const auto& p : pairs) {
    const ToolResult a = Run(p.a), b = Run(p.b);
    // Both sides failing alike would also compare equal, so the first must succeed. The optimize
    // pair are both dry runs, since the second reads the same big.png as the first.
    EXPECT_EQ(a.exit_code, 0) << p.a << "\n" << a.err;
    EXPECT_EQ(a.exit_code, b.exit_code) << p.a;
    EXPECT_EQ(a.out, b.out) << p.a << " / " << p.b;
  }
  EXPECT_TRUE(Has(Run("help convert").out, "Usage: tavrin3d convert [OPTIONS] [model...]"));
  EXPECT_TRUE(Has(Run("-V").out, "tavrin3d 0."));
  // "--" ends the options: a model named like an option is a file like any other.
  const ToolResult dashed = Run("convert -o out -- -x.dae");
  // Exit 1 shows that the name got as far as being opened; taken as an option it would give 2, as
  // -x does in the usage cases.
  EXPECT_EQ(dashed.exit_code, 1);
  EXPECT_EQ(dashed.err, "tavrin3d: convert: '-x.dae': No such file or directory\n");
}

TEST_F(Cli, QuietAndVerbose) {
  const ToolResult normal = Run("convert -o out '" + kHouse + "'");
  ASSERT_EQ(normal.exit_code, 0) << normal.err;
  EXPECT_TRUE(Has(normal.out, "triangles 174"));
  // This run converts into the out folder that the first has filled, so output that exists already
  // must not make it fail or print a notice.
  const ToolResult quiet = Run("-q convert -o out '" + kHouse + "'");
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  const ToolResult verbose = Run("convert -v -o out '" + kHouse + "'");
  EXPECT_TRUE(Has(verbose.err, "[1/1] " + kHouse)) << verbose.err;
}

TEST_F(Cli, UsageErrorsExitWith2BeforeTouchingAnything) {
  const std::string before = ReadFileBytes(dir_.path() / "big.png");
  // The range cases sit outside the limits the messages name: --mode takes 1 to 4, so 0 and 7
  // fail; --scale is an open interval, so both of its ends, 0 and 1, fail.
  const struct {
    const char* args;
    const char* message;  // part of the one error line
  } cases[] = {
      {"", "Usage: tavrin3d"},
      {"frobnicate big.png", "unknown command 'frobnicate'"},
      {"-x", "unknown option '-x'"},
      {"conver big.png", "unknown command 'conver'; did you mean 'convert'?"},
      {"optimze big.png", "did you mean 'optimize'?"},
      {"help frobnicate", "unknown command 'frobnicate'"},
      {"help conver", "help: unknown command 'conver'; did you mean 'convert'?"},
      {"dump --jsn scene.mod", "unknown option '--jsn'; did you mean '--json'?"},
      // The name is matched without its value.
      {"dump --jsn=yes scene.mod", "unknown option '--jsn=yes'; did you mean '--json'?"},
      {"dump", "file is required"},
      {"dump a.mod b.mod", "not expected"},
      {"dump --depth -1 scene.mod", "--depth"},
      {"convert", "model is required"},
      {"convert -o", "-o"},
      {"optimize --mode 7 big.png", "--mode: Value 7 not in range 1 to 4"},
      {"optimize --mode 0 big.png", "--mode"},
      {"optimize --mode two big.png", "--mode"},
      {"optimize --scale 1 big.png", "--scale: Value 1 not in range (0, 1)"},
      {"optimize --scale 0 big.png", "--scale"},
      {"optimize --scale=-0.5 big.png", "--scale"},
      {"optimize --max-pixels 0 big.png", "--max-pixels"},
      {"optimize --jobs 0 big.png", "--jobs"},
      {"optimize", "image is required"},
      {"settings --set Mode", "KEY=VALUE"},
      {"preview --view diagonal scene.mod", "--view: 'diagonal' is not a view"},
      {"preview --size 0x10 scene.mod", "--size"},
      {"export scene.mod", "--output is required"},
      {"export scene.mod -o scene.obj", "must end in .glb or .gltf"},
      {"settings extra", "not expected"},
  };
  for (const auto& c : cases) {
    const ToolResult run = Run(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.args << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, c.message)) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  // Several cases name big.png without a dry run and one asks to set a setting, so an argument
  // checked too late would show up as a changed image or a new settings.ini.
  EXPECT_EQ(ReadFileBytes(dir_.path() / "big.png"), before);
  EXPECT_FALSE(fs::exists(dir_.path() / "settings.ini"));
}

TEST_F(Cli, FileErrorsHaveOneShape) {
  fs::create_directories(dir_.path() / "folder.mod");
  WriteFileBytes(dir_.path() / "model.dae", ReadFileBytes(kHouse));
  // The lengths are given because the text holds zero bytes, where a plain C string would end. 14
  // characters of two bytes make 28, with the last zero counted and the literal's own terminator
  // left out.
  WriteFileBytes(dir_.path() / "model.skp",
                 std::string("\xFF\xFE\xFF\x0E", 4) +
                     std::string("S\0k\0e\0t\0c\0h\0U\0p\0 \0M\0o\0d\0e\0l\0", 28));
  WriteFileBytes(dir_.path() / "notes.txt", "neither");
  // Scene bytes under a .glb name: export refuses an output ending such as .obj with exit 2, so
  // this name lets the case with -o ./scene.glb reach the check for input and output being one
  // file.
  WriteFileBytes(dir_.path() / "scene.glb", DraftBytes(SampleScene()));
  ASSERT_EQ(Run("index scene.mod -o index.pre").exit_code, 0);
  const struct {
    const char* command;
    const char* file;
    const char* reason;
  } cases[] = {
      {"dump", "gone.mod", "No such file or directory"},
      {"dump", "folder.mod", "Is a directory"},
      {"dump", "model.dae", "is a COLLADA model: use convert or inspect"},
      {"dump", "model.skp", "is a binary SketchUp file: export it as COLLADA or KMZ"},
      {"dump", "notes.txt", "is neither a scene file nor an index file"},
      {"index", "gone.mod", "No such file or directory"},
      {"index", "folder.mod", "Is a directory"},
      {"index", "model.dae", "is a COLLADA model: use convert or inspect"},
      {"index", "index.pre", "is an index file"},
      {"inspect", "gone.dae", "No such file or directory"},
      {"inspect", "folder.mod", "Is a directory"},
      {"inspect", "model.skp", "is a binary SketchUp file: export it as COLLADA or KMZ"},
      {"inspect", "scene.mod", "is a scene file: use dump or index"},
      {"convert -o out", "model.skp", "is a binary SketchUp file: export it as COLLADA or KMZ"},
      {"convert -o out", "index.pre", "is an index file: use dump"},
      {"convert -o out", "folder.mod", "Is a directory"},
      {"optimize", "gone.png", "No such file or directory"},
      {"preview", "model.dae", "is a COLLADA model: use convert or inspect"},
      {"export -o x.glb", "index.pre", "is an index file"},
      // An output that is the input would replace the scene file with what it made of it.
      {"preview -o ./scene.mod", "scene.mod", "is the output file too: nothing written"},
      {"index -o scene.mod", "scene.mod", "is the output file too: nothing written"},
      {"export -o ./scene.glb", "scene.glb", "is the output file too: nothing written"},
  };
  for (const auto& c : cases) {
    const ToolResult run = Run(std::string(c.command) + " " + c.file);
    // The command may carry options, and the message names just its first word: "convert -o out"
    // gives "convert". Without a space find returns npos and substr keeps the whole text.
    const std::string name = std::string(c.command).substr(0, std::string(c.command).find(' '));
    EXPECT_EQ(run.exit_code, 1) << c.command << " " << c.file;
    // The whole of standard error is compared, so a second line would fail. In the output cases
    // ./scene.mod and scene.mod are one file spelled two ways, and the message quotes the input's
    // spelling.
    EXPECT_EQ(run.err, "tavrin3d: " + name + ": '" + c.file + "': " + c.reason + "\n")
        << c.command << " " << c.file;
  }
  // The refused runs must leave their input as it was. EXPECT_TRUE on == keeps the binary contents
  // out of a failure message.
  for (const char* scene : {"scene.mod", "scene.glb"})
    EXPECT_TRUE(ReadFileBytes(dir_.path() / scene) == DraftBytes(SampleScene())) << scene;
  // Unreadable files name the system's reason (root reads everything: nothing to see then).
  WriteFileBytes(dir_.path() / "locked.mod", ReadFileBytes(dir_.path() / "scene.mod"));
  ::chmod((dir_.path() / "locked.mod").c_str(), 0);
  if (::access((dir_.path() / "locked.mod").c_str(), R_OK) != 0) {
    EXPECT_EQ(Run("dump locked.mod").err, "tavrin3d: dump: 'locked.mod': Permission denied\n");
  }
}

TEST_F(Cli, JsonModesShareOneErrorObjectAndStayUtf8) {
  for (const char* args : {"dump --json gone.mod", "inspect --json gone.mod"}) {
    const ToolResult run = Run(args);
    EXPECT_EQ(run.exit_code, 1);
    // With --json the error is expected on standard output, as one object and a newline with
    // nothing around it.
    EXPECT_EQ(run.out, "{\"error\":{\"command\":\"" +
                           std::string(args).substr(0, std::string(args).find(' ')) +
                           "\",\"path\":\"gone.mod\",\"reason\":\"No such file or directory\"}}\n");
  }
  // big.png is a regular file, so no folder can be made below it. The path in the error is then
  // the output folder, not the model.
  const ToolResult blocked = Run("convert --json -o big.png/out '" + kHouse + "'");
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_EQ(blocked.out,
            "{\"error\":{\"command\":\"convert\",\"path\":\"big.png/out\",\"reason\":\"cannot "
            "be made the output directory: Not a directory\"}}\n");
  // A name that is not UTF-8 (Latin-1 here) still gives valid JSON.
  const ToolResult run = Run("inspect --json 'caf\xE9.dae'");
  EXPECT_EQ(run.exit_code, 1);
  // The single byte E9 is not valid UTF-8 before a dot, so it comes out as the replacement
  // character, written as a six-character ASCII escape.
  EXPECT_TRUE(Has(run.out, "\"path\":\"caf\\ufffd.dae\"")) << run.out;
  EXPECT_TRUE(IsValidJson(dir_, run.out));
}

TEST_F(Cli, DumpDepthCountsWhatItLeavesOut) {
  const ToolResult full = Run("dump scene.mod");
  const ToolResult top = Run("dump --depth 0 scene.mod");
  ASSERT_EQ(top.exit_code, 0) << top.err;
  // The sample's top node holds two groups and three instances, one skipped: four nodes
  // below it (a group inside the wall group included).
  EXPECT_TRUE(Has(top.out, "(4 nodes below, not shown)")) << top.out;
  // Wall missing at depth 0 proves something only because the full dump does show it.
  EXPECT_FALSE(Has(top.out, "node \"Wall\""));
  EXPECT_TRUE(Has(full.out, "node \"Wall\""));
  EXPECT_TRUE(Has(Run("dump --depth 0 --json scene.mod").out, "\"nodes_not_shown\":4"));
}

}  // namespace
}  // namespace tavrin::testing
