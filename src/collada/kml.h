// SPDX-License-Identifier: MIT
// What a KMZ's doc.kml says about its models: each <Model> placemark's .dae, where it stands
// on the earth (Location, Orientation, Scale) and how its image paths map into the archive
// (ResourceMap). Several models are placed around the first one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"

namespace tavrin::collada {

struct KmlModel {
  std::string name;                                          // the placemark's, UTF-8
  std::string href;                                          // the .dae, relative to doc.kml
  std::vector<std::pair<std::string, std::string>> aliases;  // sourceHref -> targetHref
  double longitude = 0, latitude = 0, altitude = 0;          // degrees, degrees, metres
  double heading = 0, tilt = 0, roll = 0;                    // degrees
  double scale[3] = {1, 1, 1};
};

// The <Model> elements in document order (at most `limit`); empty when the text is no KML.
std::vector<KmlModel> ReadKml(std::string& text, std::size_t limit);

// Where `model` stands in the frame of `origin`'s location: east, north and up in inches (a
// local tangent plane, close enough over the distances one KMZ spans), turned by its
// heading (clockwise from north), tilt (about east) and roll (about north), and scaled.
model::Transform PlacementOf(const KmlModel& origin, const KmlModel& model);

// Moves `part` into `target` as one group of the target's top level.
void AppendAsGroup(model::Model&& part, std::u16string name, const model::Transform& placement,
                   model::Model* target);

// Moves `part` into `target` as one definition, for placemarks that share one model.
model::DefinitionIndex AppendAsDefinition(model::Model&& part, std::u16string name,
                                          model::Model* target);

// Adds a group of the target's top level holding one instance of `definition`.
void PlaceDefinition(model::DefinitionIndex definition, std::u16string name,
                     const model::Transform& placement, model::Model* target);

// What `model` writes once every group and instance is placed: its collections and
// triangles, each saturating at UINT64_MAX.
struct Expansion {
  std::uint64_t nodes = 0, triangles = 0;
};
Expansion ExpansionOf(const model::Model& model);

}  // namespace tavrin::collada
