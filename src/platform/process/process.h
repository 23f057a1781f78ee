// SPDX-License-Identifier: MIT
// What the library asks of its process: the environment, the user it runs as and the file
// its code was loaded from.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::platform {

// The environment variable `name` as a path; empty when it is not set.
std::u16string EnvironmentPath(const char* name);

// The user whose rights the process has.
std::uint32_t EffectiveUserId();

// The folder of the file this code was loaded from: the shared library inside a host, the
// executable when linked statically; empty when it cannot be told.
std::u16string LoadedModuleFolder();

}  // namespace tavrin::platform
