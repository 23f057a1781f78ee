// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {

int RunDump(int, char**) {
  PrintError("'dump' is not available in this build yet");
  return kExitFailure;
}

}  // namespace tavrin::tool
