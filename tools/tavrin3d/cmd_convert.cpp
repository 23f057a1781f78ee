// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {

int RunConvert(int, char**) {
  PrintError("'convert' is not available in this build yet");
  return kExitFailure;
}

}  // namespace tavrin::tool
