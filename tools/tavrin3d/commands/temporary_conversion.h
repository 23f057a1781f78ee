// SPDX-License-Identifier: MIT
// A model converted only to be exported at once: into a folder of its own in the user's
// temporary directory, which goes with this object whatever happened (a failure or an
// interrupt included), so that a one-step export leaves nothing behind.
#pragma once

#include <string>
#include <vector>

#include "platform/process/cancellation.h"

namespace tavrin::tool {

class TemporaryConversion {
 public:
  TemporaryConversion() = default;
  ~TemporaryConversion();
  TemporaryConversion(const TemporaryConversion&) = delete;
  TemporaryConversion& operator=(const TemporaryConversion&) = delete;

  // Converts `model` as convert does (the texture settings apply); on false `*reason` says
  // why. `cancel` stops it at the library's next safe point.
  bool Run(const std::string& model, platform::Cancellation cancel, std::string* reason);
  // The scene file made, once Run succeeded.
  const std::u16string& SceneFile() const { return scene_file_; }
  // What the conversion warned about.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  std::string folder_;  // made by Run, removed by the destructor
  std::u16string scene_file_;
  std::vector<std::string> warnings_;
};

}  // namespace tavrin::tool
