// SPDX-License-Identifier: MIT
// Where each model of a batch puts its output, and which models must be refused because
// another one of the batch has (or holds, or lies in) their output folder.
#pragma once

#include <string>
#include <vector>

#include "tools/tavrin3d/batch/model_list.h"

namespace tavrin::tool::batch {

enum class Layout {
  kFlat,  // OUT/F, F the model's file name
  kTree,  // OUT/D/F, D the model's folder relative to the folder it is listed in
};

// The output folder of `entry` below the output directory ("F" or "D/F"); empty, with the
// reason in `*problem`, when the tree layout cannot place it inside (an absolute path
// elsewhere, ".."). `list_folder`: see ListFolder.
std::string FolderKey(const Entry& entry, Layout layout, const std::string& list_folder,
                      std::string* problem);

// Gives every entry without a problem its key (keys[i]), and a problem to each that would
// share its output folder with an earlier entry, or whose folder would lie inside an
// earlier entry's folder or hold one. Decided from the whole batch in its order, so that
// every process reading it refuses the same entries.
void PlaceEntries(std::vector<Entry>* entries, Layout layout, const std::string& list_folder,
                  std::vector<std::string>* keys);

}  // namespace tavrin::tool::batch
