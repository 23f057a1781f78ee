// SPDX-License-Identifier: MIT
// The order in which a batch's models start and the threads each gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::tool {

// The models' file sizes; an unreadable one counts as empty.
std::vector<std::uintmax_t> FileSizes(const std::vector<std::string>& models);

// The models by falling file size, the given order among equals: a batch ends when its
// longest conversion does, so those start first.
std::vector<std::size_t> LargestFirst(const std::vector<std::uintmax_t>& sizes);

// The threads of a conversion in a batch of `workers` at once: the cores divided by the
// models at work, or more for a model that holds a larger part of the bytes not yet
// converted (`unfinished`, its own among them): a large model among small ones would
// otherwise get a small one's share, and the batch ends when it does. Only whole cores'
// worth count: threads started and ended for less than that gained nothing in a full
// batch, while each start and end changed the process's mappings and so held up every
// other conversion's page faults (40 sample models: 0.061 s against 0.076 s).
unsigned ShareOf(std::uintmax_t size, std::uintmax_t unfinished, std::size_t workers);

}  // namespace tavrin::tool
