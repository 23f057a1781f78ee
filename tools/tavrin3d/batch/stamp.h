// SPDX-License-Identifier: MIT
// The record a batch keeps in each output folder that the output there is complete and
// from which model and settings it came, so that a resumed run can skip it. Written last,
// once the output is in place, and removed before a conversion changes the folder.
#pragma once

#include <string>

namespace tavrin::tool::batch {

inline constexpr char kStampFileName[] = ".tavrin3d.stamp";

// What decides a skip, one "key value" line each: the format, the tool's version, the
// model's absolute path, size, modification and change times and inode, the output
// folder and `settings` (a text of every choice that changes the output). Empty, with
// `*problem`, when the model cannot be examined.
std::string StampHead(const std::string& model_path, const std::string& folder,
                      const std::string& settings, std::string* problem);

// True when `folder` holds a stamp that starts with `head` and names the scene file and
// the index file of the model file name `name` with the sizes they have now.
bool StampHolds(const std::string& folder, const std::string& head, const std::string& name);

// Removes the folder's stamp; true when there is none afterwards.
bool RemoveStamp(const std::string& folder, std::string* reason);

// Writes `head` and the sizes of the scene and index files of `name` as the folder's stamp,
// replacing it whole.
bool WriteStamp(const std::string& folder, const std::string& head, const std::string& name,
                std::string* reason);

}  // namespace tavrin::tool::batch
