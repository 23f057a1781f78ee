// SPDX-License-Identifier: MIT
// Why the last entry point called on this thread returned false.
#pragma once

#include "Tavrin3DFileSketchup/export.h"

// The reason of the last failure on the calling thread, in UTF-8, never null: empty after a
// call that succeeded (each entry point clears it when it starts). The text stays valid
// until the next call of this function or of an entry point on the same thread.
extern "C" TAVRIN3D_API const char* Tavrin3DLastErrorUtf8(void);
