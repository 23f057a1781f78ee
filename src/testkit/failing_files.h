// SPDX-License-Identifier: MIT
// A file system that does what the real one does but fails the steps a test names: the
// n-th call of one kind of step (and, when asked, the calls after it), as a full disk, a
// read-only remount or a folder that vanished would; or that runs an action (a test's kill)
// before a chosen step. Part of the test kit.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file/file_system.h"

namespace tavrin::testkit {

enum class FileStep {
  kMakeFolder,
  kOpenFolder,
  kExamine,
  kLock,
  kList,
  kRename,
  kExchange,
  kLink,
  kRemove,
  kWriteFile,
  kCount
};

// The error a failed step reports.
inline constexpr char kRefusedStep[] = "refused by the test's file system";

class FailingFiles final : public platform::FileSystem {
 public:
  explicit FailingFiles(platform::FileSystem& real = platform::SystemFiles()) : real_(real) {}

  // Fails the `nth` call of `step` counted from now (1: the next one) and the `more` calls
  // after it (-1: every later one). Calls already made and other steps are untouched.
  void Fail(FileStep step, int nth, int more = 0);
  // The calls of `step` made so far, failed or not.
  int Calls(FileStep step) const;

  // Runs `action` before the `nth` step of any kind counted from now (1: the next one).
  void BeforeStep(int nth, std::function<void()> action);

  // True when this call of `step` is to fail; counts it.
  bool Refuses(FileStep step, std::string* error);
  // `real` failing as this file system says; null when it is null.
  std::unique_ptr<platform::Folder> Wrap(std::unique_ptr<platform::Folder> real);

  bool MakeFolder(const std::u16string& path, std::string* error) override;
  std::unique_ptr<platform::Folder> OpenFolder(const std::u16string& path,
                                               std::string* error) override;
  platform::EntryInfo Entry(const std::u16string& path) override { return real_.Entry(path); }
  bool WriteFile(const std::u16string& path, std::string_view bytes, std::string* error) override;

 private:
  struct Plan {
    int calls = 0;
    int first = 0;  // 0: none fail
    int last = 0;   // -1: no end
  };
  platform::FileSystem& real_;
  mutable std::mutex mutex_;  // the texture writer calls from its workers
  std::array<Plan, static_cast<std::size_t>(FileStep::kCount)> plans_{};
  int steps_ = 0;
  int action_at_ = 0;
  std::function<void()> action_;
};

}  // namespace tavrin::testkit
