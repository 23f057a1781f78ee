// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {

int RunOptimize(int, char**) {
  PrintError("'optimize' is not available in this build yet");
  return kExitFailure;
}

}  // namespace tavrin::tool
