// SPDX-License-Identifier: MIT
// The file system as a conversion's output goes through it: files written plainly, folders
// made, and an output folder opened once and changed only through names of its entries
// (rename, exchange, link, remove, list, lock, make and open a folder inside it). One narrow
// interface, so that a test can put a file system in its place that fails at a chosen step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/path_info.h"

namespace tavrin::platform {

// An open folder. Its entries are named relative to it, so the folder that was checked
// when it was opened is the one changed, whatever its path names meanwhile. On false,
// `*error` holds the system's reason.
class Folder {
 public:
  virtual ~Folder() = default;
  // The folder itself, as its open handle finds it.
  virtual bool Examine(EntryInfo* info, std::string* error) = 0;
  // Takes the lock of the regular file `name` (made with mode 0600 when missing), waiting
  // while another process or thread holds it; it is released when the folder goes.
  virtual bool Lock(const std::u16string& name, std::string* error) = 0;
  // Takes that lock only when nobody holds it, without waiting; false when another open of
  // the file (in this process too) holds it.
  virtual bool TryLock(const std::u16string& name, std::string* error) = 0;
  // True when `path` (its last part not followed) names this very folder: false once it
  // was renamed away or removed.
  virtual bool NamedBy(const std::u16string& path) = 0;
  virtual EntryInfo Entry(const std::u16string& name) = 0;
  virtual bool List(std::vector<std::u16string>* names, std::string* error) = 0;
  // Moves `from` over `to` in one step.
  virtual bool Rename(const std::u16string& from, const std::u16string& to, std::string* error) = 0;
  // Swaps two entries in one step; false where the file system cannot.
  virtual bool Exchange(const std::u16string& a, const std::u16string& b, std::string* error) = 0;
  // A second name `to` for the entry `from` (a link itself, never what it names); false
  // when `to` exists.
  virtual bool Link(const std::u16string& from, const std::u16string& to, std::string* error) = 0;
  // Removes the entry, a directory with everything in it; a link goes, never what it names.
  virtual bool Remove(const std::u16string& name, std::string* error) = 0;
  // Makes a new folder (mode 0700) named `prefix` and a number no entry has yet; its name
  // goes to `*name`.
  virtual bool MakeFreshFolder(const std::u16string& prefix, std::u16string* name,
                               std::string* error) = 0;
  // The real directory `name` inside this one, never one reached through a link.
  virtual std::unique_ptr<Folder> OpenFolder(const std::u16string& name, std::string* error) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Makes the folder `path` with mode 0700; true too when something is there already
  // (opening it tells what).
  virtual bool MakeFolder(const std::u16string& path, std::string* error) = 0;
  // The real directory `path`, never one reached through a link; null on failure.
  virtual std::unique_ptr<Folder> OpenFolder(const std::u16string& path, std::string* error) = 0;
  virtual EntryInfo Entry(const std::u16string& path) = 0;
  // Writes `bytes` to `path`, created or truncated, never through a link, with neither
  // flush nor rename (for files inside a staged folder); a failed write removes the file.
  virtual bool WriteFile(const std::u16string& path, std::string_view bytes,
                         std::string* error) = 0;
};

// The operating system's file system.
FileSystem& SystemFiles();

}  // namespace tavrin::platform
