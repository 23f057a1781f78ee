// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {

int RunIndex(int, char**) {
  PrintError("'index' is not available in this build yet");
  return kExitFailure;
}

}  // namespace tavrin::tool
