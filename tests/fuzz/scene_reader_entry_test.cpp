// SPDX-License-Identifier: MIT
// The scene reader fuzz target, compiled under another name for the corpus replay.
#define TAVRIN3D_FUZZ_ENTRY ReplaySceneReader
#include "fuzz/scene_reader_fuzz.cpp"
