// SPDX-License-Identifier: MIT
// Opening a file to read it only when it is a regular file. The open does not block, so a
// FIFO or a device named as a model, scene file or image is refused at once instead of
// waiting forever for a writer.
#pragma once

#include <sys/types.h>

#include <string>

namespace tavrin::platform {

// A descriptor open for reading (blocking again, close-on-exec), or -1 with `*reason`
// saying why: it cannot be opened, or it is a directory, FIFO, device or socket.
int OpenRegularFile(const std::string& native_path, std::string* reason);

// "a directory", "a FIFO", ... for the kind of file in `mode`.
const char* FileKindName(mode_t mode);

}  // namespace tavrin::platform
