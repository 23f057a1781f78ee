// SPDX-License-Identifier: MIT
// SetSKPMessageHandler: the host's handler for the message box of a failed material step.
#include "Tavrin3DFileSketchup/convert.h"
#include "platform/message/message_box.h"

extern "C" TAVRIN3D_API void SetSKPMessageHandler(SKPMessageHandler handler, void* context) {
  tavrin::platform::SetMessageHandler(handler, context);
}
