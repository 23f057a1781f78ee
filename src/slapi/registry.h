// SPDX-License-Identifier: MIT
// The C++ side of the model API: models made in memory enter the API here, and code that
// needs the whole model (inspection, tests) gets it back from a reference.
#pragma once

#include <cstdint>
#include <string>

#include "model/model.h"
#include "platform/process/cancellation.h"
#include "slapi/slapi.h"

namespace tavrin::slapi {

// Checks every index of `model` and hands it to the API. The reference stays valid until
// SUModelRelease (SUTerminate does not release it) and needs no SUInitialize. False, with
// the reason in `error`, when the model is inconsistent (see ValidateModel).
bool RegisterModel(model::Model&& model, SUModelRef* ref, std::string* error = nullptr);

// SUModelCreateFromFile with the caller's `threads` for the load and its checks (the
// calling thread among them; see platform::ThreadBudget), where that takes one per core;
// `cancel` raised stops the load (see collada::LoadModelFile).
SUResult CreateModelFromFile(const std::u16string& path, unsigned threads, SUModelRef* ref,
                             platform::Cancellation cancel = {});

// The live model behind `ref` on this thread, or null.
const model::Model* FindModel(SUModelRef ref);

}  // namespace tavrin::slapi
