// SPDX-License-Identifier: MIT
// The stand-in for a modal message box: the handler the host installed, else one line on
// stderr. Any layer that must show a message uses it; the host installs its handler through
// the library's entry point (SetSKPMessageHandler).
#pragma once

#include <string>

namespace tavrin::platform {

using MessageHandler = void (*)(const char16_t* text, void* context);

// Returns when the handler returns (the box was closed).
void ShowMessageBox(const std::u16string& text);

// Replaces the handler; null restores the stderr line. Safe against conversions running on
// other threads: a replaced handler stays callable.
void SetMessageHandler(MessageHandler handler, void* context);

}  // namespace tavrin::platform
