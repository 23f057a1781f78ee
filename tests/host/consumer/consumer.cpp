// SPDX-License-Identifier: MIT
// A minimal host: loads the library by path, finds ReadSKPModFile under its C++ name and
// reads a small scene file into a tree of its own.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tavrin3DFileSketchup/Tavrin3DFileSketchup.h"

namespace {

void Put(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}

void PutU32(std::string& out, std::uint32_t value) { Put(out, &value, 4); }

void PutString(std::string& out, const std::u16string& text) {
  out.push_back('\1');
  PutU32(out, static_cast<std::uint32_t>((text.size() + 1) * 2));
  for (auto it = text.rbegin(); it != text.rend(); ++it) Put(out, &*it, 2);
  out.append(2, '\0');
}

// The scene file of an empty model named "Model" whose top node is "Ent".
std::string EmptyScene() {
  std::string out;
  PutU32(out, 102);
  PutU32(out, 20140314);
  out.append(24, '\0');  // base point
  PutU32(out, 1);
  PutString(out, u"Model");
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const double v = r == c ? 1.0 : 0.0;
      Put(out, &v, 8);
    }
  PutString(out, u"Ent");
  out.append(12, '\0');  // no faces, groups or instances
  return out;
}

int Fail(const char* what) {
  std::fprintf(stderr, "host: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  using ReadFn = bool (*)(void*);
  auto read = reinterpret_cast<ReadFn>(dlsym(lib, "_Z14ReadSKPModFilePv"));
  if (!read) return Fail("ReadSKPModFile is not exported");
  // A null block and a missing file are both refused with false.
  ReadSKPModFileParam missing;
  missing.Path = u"/nonexistent/file.mod";
  if (read(nullptr) || read(&missing)) return Fail("a bad call succeeded");
  // Every false comes with its reason, in plain C for hosts of any runtime.
  using ErrorFn = const char* (*)();
  auto last_error = reinterpret_cast<ErrorFn>(dlsym(lib, "Tavrin3DLastErrorUtf8"));
  if (!last_error) return Fail("Tavrin3DLastErrorUtf8 is not exported");
  if (last_error()[0] == '\0') return Fail("a failed read left no reason");

  char path[] = "/tmp/tavrin3d-host-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return Fail("no temporary file");
  const std::string bytes = EmptyScene();
  std::FILE* out = fdopen(fd, "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  ReadSKPModFileParam param;
  param.Path = std::u16string(path, path + sizeof path - 1);
  const bool ok = read(&param);
  std::remove(path);
  if (!ok) return Fail("the scene file was not read");
  if (last_error()[0] != '\0') return Fail("a read that succeeded left a reason");
  const CSceneNode& root = param.Node;
  if (root.Name != u"Model" || root.IsContainer != 1 || root.Children.size() != 1)
    return Fail("unexpected root");
  const CSceneNode& placed = root.Children[0];
  if (placed.Property.TypeCode != 100 || placed.Property.Values.at(0).size() != 128 ||
      placed.Children.size() != 2 || placed.Children[0].Name != u"SKPSUComponentRoot" ||
      placed.Children[1].Name != u"Ent")
    return Fail("unexpected tree");
  dlclose(lib);
  std::puts("host: ok");
  return 0;
}
