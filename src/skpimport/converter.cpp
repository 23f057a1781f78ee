// SPDX-License-Identifier: MIT
#include "skpimport/converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/file/write_limits.h"
#include "platform/message/message_box.h"
#include "platform/text/utf.h"

namespace tavrin::skpimport {

std::u16string SanitizeName(std::u16string_view text) {
  // One pass does what the three replacements in turn do: no replacement makes a
  // character that a later one would replace.
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c == u'_')
      c = u'-';
    else if (c == u'.')
      c = u'@';
    else if (c == u' ')
      c = u'#';
  }
  return result;
}

bool IsSkippedDefinition(std::u16string_view definition_name) {
  return definition_name.starts_with(kSkippedDefinitionPrefix) ||
         definition_name == kScaleFigureName;
}

ConversionStatistics CSkpConverter::Statistics() const {
  ConversionStatistics s;
  s.nodes = node_count_;
  s.faces = faces_;
  s.triangles = triangles_;
  s.vertices = vertices_;
  s.materials = material_handles_.size();
  s.textures_exported = texture_names_.size();
  s.skipped_instances = skipped_instances_;
  s.has_box = box_point_count_ > 0;
  for (int i = 0; i < 3; ++i) {
    s.box_min[i] = box_min_[i];
    s.box_max[i] = box_max_[i];
  }
  s.texture_exports = texture_exports_;
  s.notes = notes_;
  s.back_materials = back_materials_;
  s.faces_with_different_back = faces_with_different_back_;
  if (!back_materials_ && faces_with_different_back_ > 0) {
    const std::uint64_t n = faces_with_different_back_;
    s.notes.warnings.push_back(
        std::to_string(n) + (n == 1 ? " face has" : " faces have") +
        " a back side that looks other than the front (colour, texture or opacity), but the "
        "scene file shows the front on both sides: convert with --back-materials (or set "
        "BackMaterials=1 in section Conversion of the settings file) to write the back "
        "materials");
  }
  return s;
}

bool CSkpConverter::FinishTextureReports() {
  texture_jobs_.Wait();
  // The images left unwritten by the stop failed for it, and say nothing of their own.
  if (StopRequested()) return false;
  for (std::size_t i = 0; i < texture_exports_.size() && i < texture_tickets_.size(); ++i) {
    const TextureOutcome outcome = texture_jobs_.Outcome(texture_tickets_[i]);
    TextureExport& report = texture_exports_[i];
    if (!outcome.written) {
      // The walk would have stopped at this export: what came after it is not reported,
      // and its reason comes before any later one.
      platform::ShowMessageBox((report.back_side ? u"B_" : u"A_") + SanitizeName(report.material));
      error_ = TextureWriteFailure(report.path, false, outcome.error);
      texture_names_.resize(std::min(texture_names_.size(), i + 1));
      texture_exports_.resize(i);
      texture_tickets_.resize(i);
      return false;
    }
    report.before = outcome.before;
    report.bytes_before = outcome.bytes_before;
    report.after = outcome.after;
    report.bytes_after = outcome.bytes_after;
    report.reduced_ok = outcome.reduced_ok;
    report.reduce_error = outcome.reduce_error;
    // Kept all the same: the host may still show what the image holds.
    if (!outcome.ends_early.empty())
      notes_.warnings.push_back("the texture image " + platform::ToUtf8(report.path) + ": " +
                                outcome.ends_early + "; copied as it is");
  }
  return true;
}

bool CSkpConverter::PushTransform(const platform::Matrix3d& m, const std::string& what) {
  // Left to right, as S0 x S1 x ... x Sn-1 is composed.
  stack_products_.push_back(stack_products_.empty() ? m : stack_products_.back() * m);
  for (double v : stack_products_.back().RowMajor()) {
    if (!std::isfinite(v)) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", v);
      return Fail("the placement of " + what + " in the model is not finite (an entry is " + text +
                  ")");
    }
  }
  return true;
}

void CSkpConverter::PopTransform() { stack_products_.pop_back(); }

bool CSkpConverter::Fail(std::string reason) {
  if (error_.empty()) error_ = std::move(reason);
  return false;
}

bool CSkpConverter::StopRequested() {
  if (!cancel_.Requested()) return false;
  Fail(platform::kInterruptedReason);
  return true;
}

bool CSkpConverter::WriteFailed() {
  // The file keeps no reason of its own: the system is asked again.
  return Fail("cannot write the scene file " + platform::ToUtf8(scene_path_) + ": " +
              platform::WhyWritesFail(scene_path_));
}

}  // namespace tavrin::skpimport
