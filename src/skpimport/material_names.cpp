// SPDX-License-Identifier: MIT
#include "skpimport/material_names.h"

#include <unordered_map>
#include <unordered_set>

#include "skpimport/converter.h"
#include "skpimport/su_text.h"

namespace tavrin::skpimport {
namespace {

// Decimal digits are ASCII, so each char widens to exactly one UTF-16 unit.
std::u16string Decimal(std::size_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::vector<std::u16string> UniqueMaterialNames(const std::vector<std::u16string>& raw) {
  // Names that a generated one must not equal: every material's own, raw and sanitized.
  std::unordered_set<std::u16string> reserved;
  // Filled from the whole list before any name is given, so a generated name cannot take one that
  // a later material owns. If SanitizeName leaves them unchanged, "Brick", "Brick", "Brick#1"
  // become "Brick", "Brick#2", "Brick#1".
  for (const std::u16string& name : raw) {
    reserved.insert(name);
    reserved.insert(SanitizeName(name));
  }
  std::unordered_set<std::u16string> taken;              // sanitized names given so far
  std::unordered_map<std::u16string, std::size_t> next;  // the next counter to try, by name
  std::vector<std::u16string> unique;
  unique.reserve(raw.size());
  for (const std::u16string& name : raw) {
    std::u16string given = name;
    if (taken.count(SanitizeName(name)) > 0) {
      // `k` refers into `next`, so a third "Brick" resumes where the second stopped. The break
      // skips ++k; that last number is tried again and rejected through `taken`.
      for (std::size_t& k = next.try_emplace(name, 1).first->second;; ++k) {
        given = name + u"#" + Decimal(k);
        const std::u16string clean = SanitizeName(given);
        if (!reserved.count(given) && !reserved.count(clean) && !taken.count(clean)) break;
      }
    }
    taken.insert(SanitizeName(given));
    unique.push_back(std::move(given));
  }
  return unique;
}

bool MaterialNames::Build(SUModelRef model, std::string* reason) {
  // The lists are refilled only once every name has been read, so a failed build leaves all three
  // empty.
  names_.clear();
  renames_.clear();
  in_order_.clear();
  std::size_t count = 0;
  if (SUModelGetNumMaterials(model, &count) != SU_OK) {
    *reason = "the model's materials cannot be listed";
    return false;
  }
  std::vector<SUMaterialRef> materials(count);
  if (SUModelGetMaterials(model, count, materials.data(), &count) != SU_OK) {
    *reason = "the model's materials cannot be listed";
    return false;
  }
  // The second call overwrote `count` with the number delivered; the list is cut to match.
  materials.resize(count);
  std::vector<std::u16string> raw(count);
  for (std::size_t i = 0; i < count; ++i) {
    SuString name;
    if (name.Create() != SU_OK || SUMaterialGetName(materials[i], name.Out()) != SU_OK ||
        name.GetUtf16(&raw[i]) != SU_OK) {
      *reason = "the name of a material cannot be read";
      return false;
    }
  }
  in_order_ = UniqueMaterialNames(raw);
  for (std::size_t i = 0; i < count; ++i) {
    if (in_order_[i] != raw[i]) renames_.push_back({raw[i], in_order_[i]});
    names_.emplace(materials[i].handle, in_order_[i]);
  }
  return true;
}

// The pointer refers into `names_` and is valid only until the next Build clears it.
const std::u16string* MaterialNames::Find(std::uint64_t material_handle) const {
  const auto found = names_.find(material_handle);
  return found == names_.end() ? nullptr : &found->second;
}

}  // namespace tavrin::skpimport
