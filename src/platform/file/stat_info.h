// SPDX-License-Identifier: MIT
// Inside platform/file only: an EntryInfo from what stat returned.
#pragma once

#include <sys/stat.h>

#include "platform/file/path_info.h"

namespace tavrin::platform {

EntryInfo InfoOf(const struct stat& st);
// From errno, after a failed stat.
EntryInfo FailedInfo();

}  // namespace tavrin::platform
