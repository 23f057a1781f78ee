// SPDX-License-Identifier: MIT
// The name of a target's entry point: libFuzzer's, or another one when the replay test
// compiles several targets into one program.
#pragma once

#ifndef TAVRIN3D_FUZZ_ENTRY
#define TAVRIN3D_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif
