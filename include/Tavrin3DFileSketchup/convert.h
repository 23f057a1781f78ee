// SPDX-License-Identifier: MIT
// Conversion of a model file into an output folder in the user's temporary directory.
//
// For a model path whose file name (the text after its last "/") is F, the output folder is
// the temporary directory followed by "/" and F, and it receives:
//   F.mod     the scene file: the whole model, its meshes, materials and placements
//   Texture/  every texture image of the model, reduced by the texture settings
//   F.pre     the index file: the scene file read back as a tree
// The temporary directory is $TMPDIR when it holds an absolute path, otherwise the user's
// private directory /tmp/tavrin3d-<uid> (made with mode 0700 and refused when it is a link,
// belongs to someone else or is writable by others). An existing output folder is reused
// and its files are replaced.
//
// Both functions return true when the scene file, its read-back and the index file all
// succeeded. The folder path (without a trailing "/") is handed back before the work
// starts, so the caller holds it on failure too. No exception leaves them; on false the
// reason is available to the tool and to tests, never logged.
#pragma once

#include <string>

#include "Tavrin3DFileSketchup/export.h"

// `modelPath`: the model file (UTF-16). `outputFolder` receives the output folder path;
// null makes the call fail.
extern "C" TAVRIN3D_API bool SaveSKPToMod(std::u16string modelPath, std::u16string* outputFolder);

// `modelPath`: a 0-terminated UTF-16 path. `outputFolder`: a buffer the caller owns, which
// receives the output folder path and its terminating 0. The caller provides room for the
// whole path and its terminator: the temporary directory's length + 1 + the file name's
// length + 1 code units always suffice. Null pointers make the call fail.
extern "C" TAVRIN3D_API bool SaveSKPToMod_new(const char16_t* modelPath, char16_t* outputFolder);

// The one message a conversion shows: when a face's material cannot be written, the text
// "A_" (front side) or "B_" (back side) followed by the material's name. The handler is
// called on the converting thread and must return before the conversion goes on (it
// stands for a modal message box). Without a handler (or after passing null), the text
// goes to stderr as one line. `context` is handed back to the handler unchanged.
typedef void (*SKPMessageHandler)(const char16_t* text, void* context);
extern "C" TAVRIN3D_API void SetSKPMessageHandler(SKPMessageHandler handler, void* context);
