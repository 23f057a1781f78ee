// SPDX-License-Identifier: MIT
// The C++ side of the model API: models made in memory enter the API here, and code that
// needs the whole model (inspection, tests) gets it back from a reference.
#pragma once

#include <string>

#include "model/model.h"
#include "slapi/slapi.h"

namespace tavrin::slapi {

// Checks every index of `model` and hands it to the API. The reference stays valid until
// SUModelRelease (SUTerminate does not release it) and needs no SUInitialize. False, with
// the reason in `error`, when the model is inconsistent (see ValidateModel).
bool RegisterModel(Model&& model, SUModelRef* ref, std::string* error = nullptr);

// The live model behind `ref` on this thread, or null.
const Model* FindModel(SUModelRef ref);

}  // namespace tavrin::slapi
