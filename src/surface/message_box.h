// SPDX-License-Identifier: MIT
// The stand-in for the modal message box of a failed material step: the host's handler
// when it installed one (SetSKPMessageHandler), else one line on stderr.
#pragma once

#include <string>

namespace tavrin {

// Returns when the handler returns (the box was closed).
void ShowMessageBox(const std::u16string& text);

}  // namespace tavrin
