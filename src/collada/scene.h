// SPDX-License-Identifier: MIT
// The visual scene and <library_nodes> mapped onto entities: definitions, instances and
// groups, with every transformation turned into inches and Z up.
#pragma once

#include <pugixml.hpp>

#include "collada/document.h"

namespace tavrin::collada {

// Reads <asset> and fills the model from the <COLLADA> element. False after Fail.
bool MapDocument(Document* doc, pugi::xml_node collada);

}  // namespace tavrin::collada
