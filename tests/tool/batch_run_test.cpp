// SPDX-License-Identifier: MIT
// Batches run as a cluster runs them: lists with bad lines, parts in several processes
// sharing one output directory, resumed runs, killed runs finished on resume.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the built tool on batches of copies of one example scene and checks the result lines and
// output files it leaves. WriteModel and the fixture's WriteList lay out models and list in a
// temporary folder, Convert starts the tool there, ResultLines and ByModel read the results, and
// Tree with Differences compares output folders byte for byte. The tests of parallel and of killed
// runs first record the tree of one plain run and hold the later trees against it, passing
// --deterministic throughout. In the resume test each case starts from what the one before left,
// so the order of its cases matters.
const fs::path kHouse = fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae";

// The house with a comment of its own at the end: another model's bytes (and so its own
// derived GUIDs) with the same content, its two texture images beside it.
void WriteModel(const fs::path& path, int n) {
  fs::create_directories(path.parent_path());
  // Several models may share a folder, so the images can be there already; without skip_existing
  // the copy would throw on the second model.
  fs::copy(kHouse.parent_path() / "house", path.parent_path() / "house",
           fs::copy_options::skip_existing | fs::copy_options::recursive);
  // Another `n` changes the file's bytes but not its scene, and the same `n` brings the old bytes
  // back. The resume test uses both.
  WriteFileBytes(path, ReadFileBytes(kHouse) + "<!-- " + std::to_string(n) + " -->\n");
}

// A line that is cut or otherwise not JSON makes parse throw and so fails the test; the callers
// therefore also check that the file holds nothing but whole lines.
std::vector<json> ResultLines(const fs::path& file) {
  std::vector<json> lines;
  std::istringstream in(ReadFileBytes(file));
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The results by the model as listed.
std::map<std::string, json> ByModel(const std::vector<json>& lines) {
  // A later line for a model replaces the earlier one, so for a file that several runs appended to
  // this gives each model's last result.
  std::map<std::string, json> by_model;
  for (const json& line : lines) by_model[line["model"].get<std::string>()] = line;
  return by_model;
}

// Every file below `folder` by its path inside it (the empty lock files aside).
std::map<std::string, std::string> Tree(const fs::path& folder) {
  // Temporary files left behind by a run show up here too, as extra names. Empty folders do not,
  // since just regular files are taken.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == ".tavrin3d.lock") continue;
    files[fs::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path());
  }
  return files;
}

// The files that differ between two trees (or are in one only), by name.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
  // An empty result means equal trees. Names are returned instead of contents so that a failed
  // comparison prints a short list and not whole scene files.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

// GoogleTest builds a new fixture for each test, so every test has its own dir_ and nothing
// carries over between them. Models and list lie in lists/, the output in out/.
class BatchRun : public ::testing::Test {
 protected:
  // Models m0.dae ... in sub/ and a list of them, some lines with their sizes.
  void WriteList(int models) {
    std::string list = "# the batch\n";
    for (int i = 0; i < models; ++i) {
      std::string name = "sub/m";
      name += std::to_string(i);
      name += ".dae";
      // The index also serves as the model's number, so WriteModel with 2 later restores
      // sub/m2.dae to the bytes written here.
      WriteModel(dir_.path() / "lists" / name, i);
      list += name;
      // Models with an odd index get their size after a tab, so a list of two or more mixes both
      // kinds of line. The size is read from the finished file and thus matches it.
      if (i % 2 == 1) {
        list += '\t';
        list += std::to_string(fs::file_size(dir_.path() / "lists" / name));
      }
      list += "\n";
    }
    WriteFileBytes(dir_.path() / "lists" / "models.txt", list);
  }
  // The list is fixed here, so a case that needs another --from calls RunToolIn itself. `env`
  // takes assignments such as TAVRIN3D_SETTINGS='...'.
  ToolResult Convert(const std::string& args, const std::string& env = "") {
    return RunToolIn(dir_, "convert -q -o out --from lists/models.txt " + args, env);
  }
  TempDir dir_;
};

TEST_F(BatchRun, BadLinesFailOneByOneAndTheRunGoesOn) {
  const fs::path lists = dir_.path() / "lists";
  fs::create_directories(lists / "folder.dae");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here: a tool
  // that just opened it would hang instead of failing this one line.
  ASSERT_EQ(::mkfifo((lists / "fifo.dae").c_str(), 0600), 0);
  // Cutting the file after 3000 bytes leaves XML with elements still open.
  WriteFileBytes(lists / "damaged.dae", ReadFileBytes(kHouse).substr(0, 3000));
  WriteModel(lists / "good.dae", 1);
  const struct {
    std::string line;
    std::string reason;  // part of it
  } cases[] = {
      {"missing.dae", "No such file or directory"},
      {"folder.dae", "Is a directory"},
      {"fifo.dae", "FIFO"},
      {"damaged.dae", "XML error"},
      {std::string(10'000, 'n'), "File name too long"},
      {"caf\xE9\xFF.dae", "No such file or directory"},
      {"good.dae\tseven", "not a size in bytes"},
  };
  std::string list;
  for (const auto& c : cases) list += c.line + "\n";
  WriteFileBytes(lists / "models.txt", list + "good.dae\n");
  const ToolResult run = Convert("--results r.jsonl");
  EXPECT_EQ(run.exit_code, 1) << run.err.substr(0, 2000);
  // Parsing these lines is a check in itself: the name with the bytes E9 FF is not valid UTF-8,
  // which the JSON parser refuses, so the tool must have written it in some valid form.
  const std::vector<json> lines = ResultLines(dir_.path() / "r.jsonl");
  ASSERT_EQ(lines.size(), std::size(cases) + 1);
  // Keyed by line and not by model, because good.dae is listed twice, once with a bad size and
  // once alone; ByModel would keep one of the two.
  std::map<std::size_t, json> by_line;
  for (const json& line : lines) by_line[line["line"].get<std::size_t>()] = line;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].reason);
    const json& line = by_line[i + 1];
    EXPECT_EQ(line["status"], "failed");
    EXPECT_NE(line["reason"].get<std::string>().find(cases[i].reason), std::string::npos)
        << line["reason"];
    EXPECT_EQ(line["figures"], nullptr);
  }
  const json& good = by_line[std::size(cases) + 1];
  EXPECT_EQ(good["status"], "converted") << good["reason"];
  EXPECT_EQ(good["model"], "good.dae");
  EXPECT_EQ(good["figures"]["triangles"], 174);
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "out" / "good.dae" / "good.dae.pre"));
}

TEST_F(BatchRun, BadPartsListsAndResultFilesStopBeforeAnyConversion) {
  WriteList(1);
  // A folder under a result file's name makes opening it for appending fail even though the path
  // exists.
  fs::create_directories(dir_.path() / "folder.jsonl");
  const struct {
    std::string args;
    // 2 stands for an argument that breaks its rule, 1 for a list or result file that cannot be
    // opened or read.
    int exit_code;
    std::string message;  // part of stderr
  } cases[] = {
      {"--shard 3/3", 2, "--shard: needs 0 <= K < N"},
      {"--shard=-1/4", 2, "--shard"},
      {"--shard a/b", 2, "--shard: takes K/N"},
      {"--shard 1/", 2, "--shard: takes K/N"},
      {"--layout deep", 2, "--layout"},
      {"--from lists/missing.txt", 1, "'lists/missing.txt': cannot read the list: No such file"},
      {"--from lists", 1, "'lists': cannot read the list: Is a directory"},
      {"--results missing/r.jsonl", 1, "cannot be opened for appending: No such file or directory"},
      {"--results folder.jsonl", 1, "cannot be opened for appending: Is a directory"},
  };
  for (const auto& c : cases) {
    // A case that brings its own --from must not get the usual list as well.
    const std::string list =
        c.args.find("--from") == std::string::npos ? "--from lists/models.txt " : "";
    const ToolResult run = RunToolIn(dir_, "convert -o out " + list + c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    // Without a folder for the one listed model, no conversion got as far as its output.
    EXPECT_FALSE(fs::exists(dir_.path() / "out" / "m0.dae")) << c.args;
  }
}

TEST_F(BatchRun, PartsInSeveralProcessesGiveTheFilesOfOneProcess) {
  WriteList(7);
  const ToolResult one = Convert("--deterministic --results one.jsonl");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  const std::map<std::string, std::string> expected = Tree(dir_.path() / "out");
  // Guards the comparison below: a first run with files missing would otherwise become the
  // standard for the parts.
  ASSERT_EQ(expected.size(), 7u * 5u) << "scene, index, stamp and two textures per model";
  // Everything has to go, so that each file compared later was written by one of the parts.
  fs::remove_all(dir_.path() / "out");
  // Three parts at once into one output directory.
  std::string line = "cd '" + dir_.path().string() + "' || exit 1; ";
  // Each part runs in a background subshell with its own results file and stores its exit code in
  // a file rc0, rc1 or rc2. A plain `wait` returns 0 whatever the jobs returned, so the codes
  // would otherwise be lost.
  for (int k = 0; k < 3; ++k) {
    line += "('" TAVRIN3D_TOOL_PATH
            "' convert -q -o out --from lists/models.txt --deterministic"
            " --shard " +
            std::to_string(k) + "/3 --results part" + std::to_string(k) + ".jsonl; echo $? > rc" +
            std::to_string(k) + ") & ";
  }
  ASSERT_EQ(std::system((line + "wait").c_str()), 0);
  // A multiset keeps duplicates: a model converted by two parts would appear twice and differ from
  // the list, where a set would hide it.
  std::multiset<std::string> models;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ReadFileBytes(dir_.path() / ("rc" + std::to_string(k))), "0\n") << k;
    for (const json& result : ResultLines(dir_.path() / ("part" + std::to_string(k) + ".jsonl"))) {
      EXPECT_EQ(result["status"], "converted");
      EXPECT_EQ(result["shard"], std::to_string(k) + "/3");
      models.insert(result["model"].get<std::string>());
    }
  }
  std::multiset<std::string> listed;
  for (const json& result : ResultLines(dir_.path() / "one.jsonl"))
    listed.insert(result["model"].get<std::string>());
  EXPECT_EQ(models, listed) << "every model in exactly one part";
  EXPECT_EQ(Differences(Tree(dir_.path() / "out"), expected), std::vector<std::string>());
}

TEST_F(BatchRun, EveryPartRefusesTheSameModelOfASharedFolder) {
  WriteModel(dir_.path() / "lists" / "a" / "house.dae", 1);
  WriteModel(dir_.path() / "lists" / "b" / "house.dae", 2);
  WriteModel(dir_.path() / "lists" / "c" / "other.dae", 3);
  WriteFileBytes(dir_.path() / "lists" / "models.txt", "a/house.dae\nb/house.dae\nc/other.dae\n");
  std::vector<json> lines;
  for (const char* part : {"0/2", "1/2"}) {
    Convert("--results r.jsonl --shard " + std::string(part));
  }
  const std::map<std::string, json> results = ByModel(ResultLines(dir_.path() / "r.jsonl"));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results.at("a/house.dae")["status"], "converted");
  EXPECT_EQ(results.at("c/other.dae")["status"], "converted");
  EXPECT_EQ(results.at("b/house.dae")["status"], "failed");
  EXPECT_NE(results.at("b/house.dae")["reason"].get<std::string>().find(
                "shares the output folder house.dae with 'a/house.dae' (line 1)"),
            std::string::npos);
  // The tree layout keeps them apart.
  const ToolResult tree = Convert("--layout tree");
  EXPECT_EQ(tree.exit_code, 0) << tree.err;
  for (const char* folder : {"a/house.dae", "b/house.dae", "c/other.dae"}) {
    // The model's path becomes a folder that holds the scene under the file's name, for example
    // out/a/house.dae/house.dae.mod. The folders of the flat run before are still in out/ and do
    // not get in the way.
    const fs::path scene = dir_.path() / "out" / folder / fs::path(folder).filename();
    EXPECT_TRUE(fs::is_regular_file(scene.string() + ".mod")) << folder;
  }
}

TEST_F(BatchRun, ResumeSkipsWhatIsDoneAndConvertsWhatChanged) {
  WriteList(3);
  // The output folder of sub/m1.dae, which the damage cases below work on; the flat layout drops
  // the sub/ from it.
  const fs::path out = dir_.path() / "out" / "m1.dae";
  // s.ini does not exist yet. The variable is the same in every run, so that what changes is the
  // file's content and not the environment.
  const std::string settings = "TAVRIN3D_SETTINGS='" + (dir_.path() / "s.ini").string() + "'";
  ASSERT_EQ(Convert("--resume", settings).exit_code, 0);
  const std::map<std::string, std::string> first = Tree(dir_.path() / "out");
  // What changes between runs, and the models converted again.
  const struct {
    const char* change;
    // Called right before the case's run. It changes real files, and its change stays for the
    // cases after it.
    std::function<void()> make;
    std::string args;
    // Exactly these models must be converted; the others in the list must be skipped.
    std::set<std::string> converted;
  } cases[] = {
      {"nothing", [] {}, "", {}},
      {"a texture setting",
       [&] { WriteFileBytes(dir_.path() / "s.ini", "[TextPerfectParam]\nMode=2\n"); },
       "",
       {"sub/m0.dae", "sub/m1.dae", "sub/m2.dae"}},
      {"an option that changes the output",
       [] {},
       "--back-materials",
       {"sub/m0.dae", "sub/m1.dae", "sub/m2.dae"}},
      {"a model's bytes",
       [&] { WriteModel(dir_.path() / "lists" / "sub" / "m2.dae", 9); },
       "--back-materials",
       {"sub/m2.dae"}},
      {"an index file gone",
       [&] { fs::remove(out / "m1.dae.pre"); },
       "--back-materials",
       {"sub/m1.dae"}},
      {"a scene file cut",
       [&] { fs::resize_file(out / "m1.dae.mod", fs::file_size(out / "m1.dae.mod") - 1); },
       "--back-materials",
       {"sub/m1.dae"}},
      {"a stamp of another version",
       [&] {
         // Overwrites nine characters, "version " and the first one after it, so the stamp keeps
         // its length and its form. If the text were not found, replace would throw and fail the
         // test.
         std::string stamp = ReadFileBytes(out / ".tavrin3d.stamp");
         stamp.replace(stamp.find("version "), 9, "version 9");
         WriteFileBytes(out / ".tavrin3d.stamp", stamp);
       },
       "--back-materials",
       {"sub/m1.dae"}},
      {"a stamp removed",
       [&] { fs::remove(out / ".tavrin3d.stamp"); },
       "--back-materials",
       {"sub/m1.dae"}},
      {"previews asked for",
       [] {},
       "--back-materials --preview",
       {"sub/m0.dae", "sub/m1.dae", "sub/m2.dae"}},
      // The picture is drawn after the stamp: one older was left by an earlier conversion.
      {"a preview older than its stamp",
       [&] {
         // Just the time changes, to one second before the stamp; the picture itself stays intact,
         // so the conversion has to follow from the times alone.
         fs::last_write_time(out / "preview.png", fs::last_write_time(out / ".tavrin3d.stamp") -
                                                      std::chrono::seconds(1));
       },
       "--back-materials --preview",
       {"sub/m1.dae"}},
  };
  // Changes add up. Once --back-materials is in use, the later cases keep it, because dropping it
  // would change the output options and convert all three models again. The settings file likewise
  // stays in place after its case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    // Results are appended, so an old line could stand in for a model that this run left out.
    fs::remove(dir_.path() / "r.jsonl");
    const ToolResult run = Convert("--resume --results r.jsonl " + c.args, settings);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::set<std::string> converted;
    for (const auto& [model, result] : ByModel(ResultLines(dir_.path() / "r.jsonl"))) {
      EXPECT_TRUE(result["status"] == "converted" || result["status"] == "skipped") << model;
      if (result["status"] == "converted") converted.insert(model);
    }
    EXPECT_EQ(converted, c.converted);
  }
  // Skipping touched nothing: the first run's files are as they were before the changes.
  fs::remove_all(dir_.path() / "out");
  // Number 2 is what WriteList gave this model. With the settings file removed as well, the inputs
  // are again those of the first run.
  WriteModel(dir_.path() / "lists" / "sub" / "m2.dae", 2);
  fs::remove(dir_.path() / "s.ini");
  ASSERT_EQ(Convert("--resume", settings).exit_code, 0);
  const auto modified = fs::last_write_time(dir_.path() / "out" / "m0.dae" / "m0.dae.mod");
  EXPECT_EQ(Convert("--resume", settings).exit_code, 0);
  // An unchanged write time shows that the file was left alone, where equal bytes could also come
  // from writing it again.
  EXPECT_EQ(fs::last_write_time(dir_.path() / "out" / "m0.dae" / "m0.dae.mod"), modified);
  // Compares the number of files with the first run, not their contents.
  EXPECT_EQ(Tree(dir_.path() / "out").size(), first.size());
}

// Starts the tool in `dir` with `args`; its process id.
pid_t StartTool(const TempDir& dir, const std::string& args) {
  // The caller has to check for a negative id, which means the fork failed, and to wait for the
  // child.
  const pid_t child = ::fork();
  if (child == 0) {
    // `exec` replaces the shell with the tool, so the returned id is the tool's own. Without it a
    // kill could end the shell and leave the tool running.
    const std::string line = "cd '" + dir.path().string() + "' && exec '" TAVRIN3D_TOOL_PATH "' " +
                             args + " >/dev/null 2>&1";
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return child;
}

// Counts line ends, so a line still being written is not taken for a finished model.
std::size_t LinesIn(const fs::path& file) {
  const std::string bytes = ReadFileBytes(file);
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

TEST_F(BatchRun, AKilledPartEndsCompleteOnResume) {
  WriteList(8);
  // With -j 1 models are meant to go one at a time, so the number of result lines tells how far
  // the run has come. The killed run and the one after it use the same arguments, --resume
  // included.
  const std::string args =
      "convert -q -j 1 -o out --from lists/models.txt --deterministic --resume --results r.jsonl";
  ASSERT_EQ(RunToolIn(dir_, args).exit_code, 0);
  const std::map<std::string, std::string> expected = Tree(dir_.path() / "out");
  // Killed once some models are done (none, two, five), at whatever step the next one is.
  for (const std::size_t done : {0u, 2u, 5u}) {
    SCOPED_TRACE(done);
    // Each round starts from nothing; results left from the round before would satisfy the wait at
    // once.
    fs::remove_all(dir_.path() / "out");
    fs::remove(dir_.path() / "r.jsonl");
    const pid_t child = StartTool(dir_, args);
    ASSERT_GT(child, 0);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The time limit keeps a stuck tool from hanging the test. When it runs out, the tool is
    // killed and the round goes on with whatever was done.
    while (LinesIn(dir_.path() / "r.jsonl") < done && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    // With no lines to wait for, the loop ends at once; the short pause gives the tool a chance to
    // start before it is killed.
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(child, SIGKILL);
    // Waiting makes sure the killed process is gone before the next one works in the same folder.
    // The status is not examined, as the tool may have finished before the signal came.
    int status = 0;
    ::waitpid(child, &status, 0);
    const ToolResult resumed = RunToolIn(dir_, args);
    EXPECT_EQ(resumed.exit_code, 0) << resumed.err;
    // The trees must match in both directions: no model missing or half written, and no file left
    // over from the step the kill interrupted.
    EXPECT_EQ(Differences(Tree(dir_.path() / "out"), expected), std::vector<std::string>());
    // Each model converted once after the kill, or found done.
    EXPECT_EQ(ByModel(ResultLines(dir_.path() / "r.jsonl")).size(), 8u);
  }
}

}  // namespace
}  // namespace tavrin::testing
