// SPDX-License-Identifier: MIT
// Text from files and file names on its way to a terminal: control characters would move
// the cursor, recolour or retitle it, or fake a line of output.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

// `utf8` with every C0 control character (U+0000..U+001F, newline and tab included) and
// DEL written as \xHH, and every C1 control character (U+0080..U+009F) as \u00HH; all
// other text, malformed bytes included, is left as it is.
std::string EscapeControls(std::string_view utf8);

}  // namespace tavrin::platform
