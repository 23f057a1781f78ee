// SPDX-License-Identifier: MIT
// Scene file reading and index writing on a large generated model, next to a raw
// sequential read of the same file. Each measurement runs in its own child process so
// that its peak memory (ru_maxrss) is its own.
//
//   bench_scene_read [--faces N] [--dir DIR] [--keep]
//
// The default, 1,000,000 faces over nested groups and instances with 300 materials, makes
// a scene file of about 540 MB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/read.h"
#include "fileio/data_file.h"
#include "fileio/scene_records.h"
#include "platform/text/utf.h"
#include "scene/index_file.h"

namespace {

using tavrin::fileio::CDataFile;
namespace sf = tavrin::fileio;

// Writes a large synthetic scene file record by record, then times three steps on it: a raw read
// of its bytes, a read into a node tree, and the writing of an index from such a tree. Generate
// drives a Generator that emits faces and nested nodes straight into the open file, depth first.
// Unless only reading is asked for, main runs each step in a forked child, three rounds over; the
// child sends its time and byte count through a pipe, and the parent takes its peak memory from
// wait4. The scene file must be complete before the first child starts.
constexpr int kMaterials = 300;
constexpr int kGroups = 10;     // under the top node
constexpr int kSubGroups = 10;  // under each group, and as many instances
// A face of n corners becomes a fan of n - 2 triangles, here 3, so this must stay at 3 or more.
constexpr std::uint32_t kVerticesPerFace = 5;

// Node, Leaf and Faces draw on one shared face budget and append to one file, so the order of
// their calls is the layout of the file. The file is borrowed and must outlive the Generator.
// Generate fills the fields by position, so reordering them changes what its initialiser means.
struct Generator {
  CDataFile& file;
  std::uint64_t faces_left;
  std::uint64_t faces_per_leaf;
  std::uint64_t face_index = 0;
  // Needs kMaterials names before Faces runs, which indexes it modulo kMaterials.
  std::vector<std::u16string> materials;
  // Grows by one per node written: 1 top node, 10 groups, 200 leaves below them and 1 top instance
  // make 212.
  std::uint32_t nodes = 0;

  bool Faces(std::uint64_t count) {
    // Clamps the request so the file holds the requested total. With 1,000,000 faces the shares
    // are 497 for each of 11 inner nodes and 4976 for each of 201 leaves, 5,643 too many; the
    // next-to-last leaf gets 4309 and the last one 0. The count is written after the clamp, so it
    // matches the records that follow.
    count = std::min(count, faces_left);
    faces_left -= count;
    if (!sf::WriteCount(file, static_cast<std::uint32_t>(count))) return false;
    sf::VertexRecord vertices[kVerticesPerFace];
    sf::TriangleRecord triangles[kVerticesPerFace - 2];
    for (std::uint64_t i = 0; i < count; ++i, ++face_index) {
      CMaterialRecord material;
      material.MaterialId = static_cast<std::int64_t>(face_index % kMaterials);
      // 7 and 300 share no factor, so each id pairs with one name of its own: faces 1 and 301 both
      // get id 1 and Material_007. Changing kMaterials to a multiple of 7 would give several ids
      // the same name.
      material.Name = materials[(face_index * 7) % kMaterials];
      material.Color = {0.5f, 0.5f, 0.5f, 1.0f};
      // Ids 0 to 19 carry a texture, so one face in 15 has the longer material record.
      if (face_index % kMaterials < 20) {
        CTextureRecord& texture = material.Textures.emplace_back();
        texture.FileName = material.Name + u".jpg";
        texture.ImagePath = u"/tmp/bench/Texture/" + texture.FileName;
        texture.Width = texture.Height = 512;
      }
      for (std::uint32_t v = 0; v < kVerticesPerFace; ++v) {
        const double t = static_cast<double>(face_index) + v;
        vertices[v] = {t, t * 0.5, 1.0, t * 0.01, -t * 0.01, t * 0.02, -t * 0.02, 0, 0, 1};
      }
      // A fan around corner 0: (0,1,2), (0,2,3), (0,3,4). The same three indices serve for both
      // index sets of the record.
      for (std::uint32_t k = 0; k + 2 < kVerticesPerFace; ++k)
        triangles[k] = {{0, k + 1, k + 2}, {0, k + 1, k + 2}};
      if (!sf::WriteMaterialBlock(file, &material) || !sf::WriteMaterialBlock(file, nullptr) ||
          !sf::WriteCount(file, kVerticesPerFace) || !sf::WriteCount(file, kVerticesPerFace - 2) ||
          !sf::WriteVertexRecords(file, vertices, kVerticesPerFace) ||
          !sf::WriteTriangleRecords(file, triangles, kVerticesPerFace - 2))
        return false;
    }
    return true;
  }

  // The two zero counts stand where Node writes its group and instance counts, so a leaf has the
  // same layout with no children.
  bool Leaf(const std::u16string& name) {
    ++nodes;
    return file.Write(name) && Faces(faces_per_leaf) && sf::WriteCount(file, 0) &&
           sf::WriteCount(file, 0);
  }

  // Writes name, own faces, group count and groups, then instance count and instances. Level 0
  // recurses into ten level 1 nodes, whose children are leaves, so the depth is fixed. A failed
  // write stops the whole walk through the returned false.
  bool Node(const std::u16string& name, int level) {
    ++nodes;
    if (!file.Write(name) || !Faces(faces_per_leaf / 10)) return false;
    const int groups = level == 0 ? kGroups : kSubGroups;
    if (!sf::WriteCount(file, groups)) return false;
    tavrin::platform::Matrix3d m;
    for (int g = 0; g < groups; ++g) {
      m.m[0][3] = g * 100.0;
      const std::u16string child = name + u"_" + static_cast<char16_t>(u'A' + g);
      if (!sf::WriteTransformBlock(file, m) || !(level == 0 ? Node(child, 1) : Leaf(child)))
        return false;
    }
    const int instances = level == 0 ? 1 : kSubGroups;
    if (!sf::WriteCount(file, instances)) return false;
    for (int i = 0; i < instances; ++i) {
      // The matrix is the one from the group loop, so m.m[0][3] still holds 900 here and the
      // instances differ in m.m[1][3] alone.
      m.m[1][3] = i * 50.0;
      if (!sf::WriteInstanceSkipped(file, false) || !sf::WriteInstanceHasTransform(file, true) ||
          !sf::WriteTransformBlock(file, m) || !Leaf(u"SKPSUComponent_" + name))
        return false;
    }
    return true;
  }
};

bool Generate(const std::string& path, std::uint64_t faces) {
  CDataFile file;
  if (!file.Open(tavrin::platform::PathFromNative(path), CDataFile::Mode::kWriteTruncate))
    return false;
  // Leaves: 10 groups x (10 sub-groups + 10 instances) + 1 instance of the top node.
  const std::uint64_t leaves = kGroups * 2 * kSubGroups + 1;
  // The added 1 makes up for the integer division: 1,000,000 / 201 is 4975, and 201 leaves of that
  // size would hold just 999,975 faces.
  Generator gen{file, faces, faces / leaves + 1, 0, {}, 0};
  for (int i = 0; i < kMaterials; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Material_%03d", i);
    gen.materials.push_back(tavrin::platform::FromUtf8Lenient(name));
  }
  if (!sf::WriteVersionAndStamp(file) || !sf::WriteBasePoint(file, 0, 0, 0)) return false;
  // The number of nodes is known only after the walk, so a zero is written here and overwritten at
  // the end through Seek.
  const std::uint64_t count_at = file.Position();
  if (!sf::WriteCount(file, 0) || !file.Write(std::u16string(u"CustomModel_bench_skp")) ||
      !sf::WriteTransformBlock(file, tavrin::platform::Matrix3d()) || !gen.Node(u"Ent", 0))
    return false;
  return file.Seek(count_at) && sf::WriteCount(file, gen.nodes) && file.Close();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The defaults describe a failed step, which is what InChild returns if it gets no pipe.
struct Measure {
  double seconds = 0;
  std::uint64_t bytes = 0;  // what the step read or wrote
  long peak_kb = 0;
  bool ok = false;
};

// Runs `step` in a child; it reports seconds and bytes through a pipe.
Measure InChild(const std::function<bool(double*, std::uint64_t*)>& step) {
  int fds[2];
  Measure m;
  if (::pipe(fds) != 0) return m;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    double seconds = 0;
    std::uint64_t bytes = 0;
    const bool ok = step(&seconds, &bytes);
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%d %.9f %llu", ok ? 1 : 0, seconds,
                                static_cast<unsigned long long>(bytes));
    // _Exit skips the flushing of stdio buffers copied by fork, which would otherwise print the
    // parent's pending output a second time.
    if (::write(fds[1], line, static_cast<std::size_t>(n)) != n) std::_Exit(2);
    std::_Exit(0);
  }
  ::close(fds[1]);
  char line[128] = {};
  std::size_t got = 0;
  // Reads to end of file, which comes only because the parent has closed its own write end. One
  // byte of the zeroed buffer stays free to terminate the text for sscanf.
  for (ssize_t n; (n = ::read(fds[0], line + got, sizeof line - 1 - got)) > 0;)
    got += static_cast<std::size_t>(n);
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  int ok = 0;
  unsigned long long bytes = 0;
  // A child that dies before writing leaves the line empty, so the three fields don't parse and ok
  // stays false.
  if (std::sscanf(line, "%d %lf %llu", &ok, &m.seconds, &bytes) == 3) {
    m.ok = ok == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.bytes = bytes;
  }
  m.peak_kb = usage.ru_maxrss;
  return m;
}

bool RawRead(const std::string& path, double* seconds, std::uint64_t* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::vector<char> buffer(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t total = 0, sum = 0;
  for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    total += static_cast<std::uint64_t>(n);
    // Touches one byte per chunk, so the time is nearly all read calls.
    sum += static_cast<unsigned char>(buffer[static_cast<std::size_t>(n) - 1]);
  }
  *seconds = Seconds(start);
  *bytes = total;
  ::close(fd);
  return sum != 1;  // keeps the loop from being optimised away
}

bool ReadTree(const std::string& path, double* seconds, std::uint64_t* bytes) {
  ReadSKPModFileParam param;
  param.Path = tavrin::platform::PathFromNative(path);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = ReadSKPModFile(&param);
  *seconds = Seconds(start);
  *bytes = std::filesystem::file_size(path);
  return ok;
}

bool WriteIndex(const std::string& path, const std::string& index, double* seconds,
                std::uint64_t* bytes) {
  ReadSKPModFileParam param;
  param.Path = tavrin::platform::PathFromNative(path);
  // The tree is read before the clock starts, so the time leaves it out, but the child's peak
  // memory includes it.
  if (!ReadSKPModFile(&param)) return false;
  const auto start = std::chrono::steady_clock::now();
  bool ok;
  {
    // The inner scope ends the file's life before the clock is read, so closing and destruction
    // count as part of the write.
    CDataFile file;
    ok = tavrin::scene::WritePreFile(file, tavrin::platform::PathFromNative(index), param.Node) &&
         file.Close();
  }
  *seconds = Seconds(start);
  *bytes = std::filesystem::file_size(index);
  return ok;
}

void Report(const char* what, const Measure& m, std::uint64_t scene_size) {
  // Rates use 1e6 bytes per MB, while the peak is divided by 1024 from kilobytes. The last column
  // goes back to bytes: a peak of 524,288 KB over a scene of 268,435,456 bytes gives 2.00.
  const double mb = static_cast<double>(m.bytes) / 1e6;
  std::printf("%-28s %s %8.3f s %9.1f MB/s (%.0f MB)  peak %7.0f MB = %.2f x scene file\n", what,
              m.ok ? "ok  " : "FAIL", m.seconds, mb / m.seconds, mb, m.peak_kb / 1024.0,
              m.peak_kb * 1024.0 / static_cast<double>(scene_size));
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t faces = 1000000;
  std::string dir = std::filesystem::temp_directory_path().string();
  bool keep = false;
  bool read_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option whose value is missing fails this test and ends up in the usage branch.
    if (arg == "--faces" && i + 1 < argc)
      faces = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (arg == "--keep")
      keep = true;
    else if (arg == "--read-only")  // for profilers: reading alone, in this process
      read_only = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_scene_read [--faces N] [--dir DIR] [--keep] [--read-only]\n");
      return 2;
    }
  }
  const std::string scene = dir + "/tavrin3d-bench.mod";
  const std::string index = dir + "/tavrin3d-bench.pre";
  const auto start = std::chrono::steady_clock::now();
  if (!Generate(scene, faces)) {
    std::fprintf(stderr, "cannot write %s\n", scene.c_str());
    return 1;
  }
  const std::uint64_t size = std::filesystem::file_size(scene);
  std::printf("scene file %s: %llu faces, %.1f MB, generated in %.1f s\n", scene.c_str(),
              static_cast<unsigned long long>(faces), size / 1e6, Seconds(start));
  if (read_only) {
    double seconds = 0;
    std::uint64_t bytes = 0;
    const bool ok = ReadTree(scene, &seconds, &bytes);
    std::printf("ReadSKPModFile %s %.3f s %.1f MB/s\n", ok ? "ok" : "FAIL", seconds,
                bytes / 1e6 / seconds);
    return ok ? 0 : 1;
  }
  Measure best[3];
  for (int round = 0; round < 3; ++round) {
    const Measure runs[3] = {
        InChild([&](double* s, std::uint64_t* b) { return RawRead(scene, s, b); }),
        InChild([&](double* s, std::uint64_t* b) { return ReadTree(scene, s, b); }),
        InChild([&](double* s, std::uint64_t* b) { return WriteIndex(scene, index, s, b); })};
    // The first round fills each slot; later a run must succeed and be faster to replace it. Time,
    // bytes and peak are taken together from that one run.
    for (int k = 0; k < 3; ++k)
      if (round == 0 || (runs[k].ok && runs[k].seconds < best[k].seconds)) best[k] = runs[k];
  }
  Report("raw sequential read", best[0], size);
  Report("ReadSKPModFile", best[1], size);
  Report("WritePreFile (index bytes)", best[2], size);
  // The same run as the line above, with its time set against the scene size instead of the index
  // size.
  std::printf("%-28s      %8.3f s %9.1f MB/s of scene file\n", "WritePreFile (scene bytes)",
              best[2].seconds, size / 1e6 / best[2].seconds);
  // Both steps cover the same bytes, so the inverse ratio of times is the ratio of speeds: 0.2 s
  // raw against 0.5 s gives 0.40.
  std::printf("read / raw read speed: %.2f\n", best[0].seconds / best[1].seconds);
  if (!keep) {
    std::filesystem::remove(scene);
    std::filesystem::remove(index);
  }
  return best[0].ok && best[1].ok && best[2].ok ? 0 : 1;
}
