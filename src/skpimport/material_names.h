// SPDX-License-Identifier: MIT
// The names a conversion gives the model's materials. Names are per document in the
// source: two documents of one archive may each have a "Brick" of their own, and one
// document may hold two materials of one name. The file and the host tell materials
// apart by name, so every material gets a name of its own before the walk.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "skpimport/texture_report.h"
#include "slapi/slapi.h"

namespace tavrin::skpimport {

// `raw` names in model order -> a unique name for each. The first material of a name keeps
// it; a later one whose name (after SanitizeName) is taken becomes "Name#1", "Name#2", ...,
// the first candidate that no other material has as its name, raw or sanitized, and that
// no earlier material has taken.
std::vector<std::u16string> UniqueMaterialNames(const std::vector<std::u16string>& raw);

class MaterialNames {
 public:
  // Reads every material's name through the model API; false with `reason` when one
  // cannot be read.
  bool Build(SUModelRef model, std::string* reason);
  // The unique name of a material of the model, or null for a handle it does not know.
  const std::u16string* Find(std::uint64_t material_handle) const;
  // The materials that were given a new name, in model order.
  const std::vector<MaterialRename>& Renames() const { return renames_; }
  // The unique names in model order.
  const std::vector<std::u16string>& InModelOrder() const { return in_order_; }

 private:
  std::vector<std::u16string> in_order_;
  std::unordered_map<std::uint64_t, std::u16string> names_;
  std::vector<MaterialRename> renames_;
};

}  // namespace tavrin::skpimport
