// SPDX-License-Identifier: MIT
// The reason of the last failure on this thread, in UTF-8, for the tool and for hosts
// that want more than a bool. The library sets it wherever it returns false; it logs
// nothing itself.
#pragma once

#include <string>

namespace tavrin::surface {

void SetLastError(std::string message);
void ClearLastError();
const std::string& LastError();

}  // namespace tavrin::surface
