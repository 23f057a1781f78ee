// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {

int RunInspect(int, char**) {
  PrintError("'inspect' is not available in this build yet");
  return kExitFailure;
}

}  // namespace tavrin::tool
