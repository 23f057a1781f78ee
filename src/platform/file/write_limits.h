// SPDX-License-Identifier: MIT
// What a file system will take: why writing a file fails, asked after a writer that kept
// no reason of its own has failed, and the longest name a folder can hold.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tavrin::platform {

// The system's answer, now, to growing the open file `fd` into one more block (no space,
// a quota, a size limit); "the write failed" when it grows after all.
std::string WhyGrowingFails(int fd);

// The system's answer, now, to writing the file `path`: to growing it when it exists, to
// creating it when it does not (a read-only file system, no permission, a folder in its
// place). Leaves the file as it was. "the write failed" when nothing refuses.
std::string WhyWritesFail(const std::u16string& path);

// The longest name, in bytes, that the file system of the folder `folder` takes for an
// entry in it; empty when it does not tell.
std::optional<std::size_t> LongestNameIn(const std::u16string& folder);

}  // namespace tavrin::platform
