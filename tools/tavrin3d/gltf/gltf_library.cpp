// SPDX-License-Identifier: MIT
// The glTF reader and writer's code, built into the tool from the installed header: its
// shared library (and the image library it brings) would be loaded and bound at every
// start of every command, while only export needs it.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
