// SPDX-License-Identifier: MIT
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/text/utf.h"

namespace tavrin::testing {

// Gives each object its own new directory and deletes it at the end, and moves whole files in and
// out as raw bytes.
TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so the pattern must be a writable string and holds the
  // real name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin3d-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away its own rights to the directory, which would block the removal.
  // Errors go to `ec`, since a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::U16(const std::string& name) const {
  return platform::FromUtf8Lenient((name.empty() ? path_ : path_ / name).string());
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path SharedDir() {
  std::filesystem::path dir = TAVRIN3D_SHARED_DIR_FOR_SUPPORT;
  std::error_code ec;
  // The folder counts as present only if it contains `samples`; errors count as absent.
  return std::filesystem::is_directory(dir / "samples", ec) ? dir : std::filesystem::path();
}

}  // namespace tavrin::testing
