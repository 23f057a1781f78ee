// SPDX-License-Identifier: MIT
#include "testkit/failing_files.h"

#include <utility>
#include <vector>

namespace tavrin::testkit {
namespace {

using platform::EntryInfo;

// The real folder, each step asked of the failing file system first.
class FailingFolder final : public platform::Folder {
 public:
  FailingFolder(FailingFiles* files, std::unique_ptr<platform::Folder> real)
      : files_(files), real_(std::move(real)) {}

  bool Examine(EntryInfo* info, std::string* error) override {
    return !files_->Refuses(FileStep::kExamine, error) && real_->Examine(info, error);
  }
  bool Lock(const std::u16string& name, std::string* error) override {
    return !files_->Refuses(FileStep::kLock, error) && real_->Lock(name, error);
  }
  bool TryLock(const std::u16string& name, std::string* error) override {
    return !files_->Refuses(FileStep::kLock, error) && real_->TryLock(name, error);
  }
  bool NamedBy(const std::u16string& path) override { return real_->NamedBy(path); }
  EntryInfo Entry(const std::u16string& name) override { return real_->Entry(name); }
  bool List(std::vector<std::u16string>* names, std::string* error) override {
    return !files_->Refuses(FileStep::kList, error) && real_->List(names, error);
  }
  bool Rename(const std::u16string& from, const std::u16string& to, std::string* error) override {
    return !files_->Refuses(FileStep::kRename, error) && real_->Rename(from, to, error);
  }
  bool Exchange(const std::u16string& a, const std::u16string& b, std::string* error) override {
    return !files_->Refuses(FileStep::kExchange, error) && real_->Exchange(a, b, error);
  }
  bool Link(const std::u16string& from, const std::u16string& to, std::string* error) override {
    return !files_->Refuses(FileStep::kLink, error) && real_->Link(from, to, error);
  }
  bool Remove(const std::u16string& name, std::string* error) override {
    return !files_->Refuses(FileStep::kRemove, error) && real_->Remove(name, error);
  }
  bool MakeFreshFolder(const std::u16string& prefix, std::u16string* name,
                       std::string* error) override {
    return !files_->Refuses(FileStep::kMakeFolder, error) &&
           real_->MakeFreshFolder(prefix, name, error);
  }
  std::unique_ptr<platform::Folder> OpenFolder(const std::u16string& name,
                                               std::string* error) override {
    return files_->Wrap(
        files_->Refuses(FileStep::kOpenFolder, error) ? nullptr : real_->OpenFolder(name, error));
  }

 private:
  FailingFiles* files_;
  std::unique_ptr<platform::Folder> real_;
};

}  // namespace

void FailingFiles::Fail(FileStep step, int nth, int more) {
  std::lock_guard lock(mutex_);
  Plan& plan = plans_[static_cast<std::size_t>(step)];
  plan.first = plan.calls + nth;
  plan.last = more < 0 ? -1 : plan.first + more;
}

int FailingFiles::Calls(FileStep step) const {
  std::lock_guard lock(mutex_);
  return plans_[static_cast<std::size_t>(step)].calls;
}

void FailingFiles::BeforeStep(int nth, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  action_at_ = steps_ + nth;
  action_ = std::move(action);
}

bool FailingFiles::Refuses(FileStep step, std::string* error) {
  std::unique_lock lock(mutex_);
  if (++steps_ == action_at_ && action_) {
    lock.unlock();
    action_();
    lock.lock();
  }
  Plan& plan = plans_[static_cast<std::size_t>(step)];
  const int call = ++plan.calls;
  const bool refused =
      plan.first != 0 && call >= plan.first && (plan.last < 0 || call <= plan.last);
  if (refused) *error = kRefusedStep;
  return refused;
}

bool FailingFiles::MakeFolder(const std::u16string& path, std::string* error) {
  return !Refuses(FileStep::kMakeFolder, error) && real_.MakeFolder(path, error);
}

std::unique_ptr<platform::Folder> FailingFiles::OpenFolder(const std::u16string& path,
                                                           std::string* error) {
  return Wrap(Refuses(FileStep::kOpenFolder, error) ? nullptr : real_.OpenFolder(path, error));
}

std::unique_ptr<platform::Folder> FailingFiles::Wrap(std::unique_ptr<platform::Folder> real) {
  if (!real) return nullptr;
  return std::make_unique<FailingFolder>(this, std::move(real));
}

bool FailingFiles::WriteFile(const std::u16string& path, std::string_view bytes,
                             std::string* error) {
  return !Refuses(FileStep::kWriteFile, error) && real_.WriteFile(path, bytes, error);
}

}  // namespace tavrin::testkit
