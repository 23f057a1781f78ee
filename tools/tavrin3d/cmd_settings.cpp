// SPDX-License-Identifier: MIT
// tavrin3d settings: the texture settings file and its three values, obtained exactly as a
// conversion obtains them (which also writes them back into the file).
#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/text/utf.h"
#include "texture/texture_settings.h"
#include "tools/tavrin3d/commands.h"

namespace tavrin::tool {

int RunSettings(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(
          "usage: tavrin3d settings\n"
          "Prints the texture settings file (sys/Tavrin3DFileSketchup.dll.ini two folders\n"
          "above the program's own folder) and the values Mode, MaxPiex and Scale as a\n"
          "conversion reads them: defaults for what is missing, all three written back.\n",
          stdout);
      return kExitOk;
    }
    PrintError(("settings: unexpected argument '" + std::string(arg) + "'").c_str());
    return kExitUsage;
  }
  const std::u16string path = texture::GetSettingsPath();
  TexturePerfectParam param;
  texture::LoadTextureSettings(&param);
  if (path.empty())
    std::printf("settings file: (unknown: the program's own file cannot be found)\n");
  else
    std::printf("settings file: %s\n", platform::PathToNative(path).c_str());
  char scale[64];
  const auto end = std::to_chars(scale, scale + sizeof(scale) - 1, param.Scale).ptr;
  *end = '\0';
  std::printf("Mode=%d\nMaxPiex=%d\nScale=%s\n", param.Mode, param.MaxPiex, scale);
  return kExitOk;
}

}  // namespace tavrin::tool
