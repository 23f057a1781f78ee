// SPDX-License-Identifier: MIT
// Entities collections, groups, component instances and definitions.
#include <algorithm>

#include "slapi/api_state.h"
#include "slapi/slapi.h"

using namespace tavrin::model;
using namespace tavrin::slapi;

namespace {

// Answers read-only questions about the groups, instances, definitions and collections of a loaded
// model. Each call resolves a handle to the stored object, then copies out a value or makes a new
// handle from the object's index and the owner of the handle it was given. A caller walks down by
// chaining these: collection to group or instance, instance to definition, and from a group or
// definition to the next collection. Lists are read in two calls, first the count and then a fetch
// into an array of that capacity.
const Entities* FindEntities(SUEntitiesRef ref, std::uint32_t* owner) {
  return Resolve(ref.handle, Kind::kEntities, &Model::entities, owner);
}

// The values go over in their stored order, with no transposing; the converter reads them as
// column-major. The target array must be at least as long as the stored transform.
void CopyTransform(const Transform& from, SUTransformation* to) {
  std::copy(from.begin(), from.end(), to->values);
}

}  // namespace

// The pointer is checked before the handle, so a null count with a bad handle reports
// SU_NULL_ARGUMENT. On failure the caller's count is left as it was.
SUResult SUEntitiesGetNumFaces(SUEntitiesRef entities, std::size_t* count) {
  if (!count) return SU_NULL_ARGUMENT;
  const Entities* e = FindEntities(entities, nullptr);
  if (!e) return SU_INVALID_REFERENCE;
  *count = e->faces.size();
  return SU_OK;
}

// Here the handle is checked first, and the array and count pointers are passed on to FetchRefs
// unchecked.
SUResult SUEntitiesGetFaces(SUEntitiesRef entities, std::size_t capacity, SUFaceRef* faces,
                            std::size_t* count) {
  // Stored faces are known by index only; the owner is needed to turn an index into a handle that
  // resolves in the right model.
  std::uint32_t owner = 0;
  const Entities* e = FindEntities(entities, &owner);
  if (!e) return SU_INVALID_REFERENCE;
  return FetchRefs(e->faces, Kind::kFace, owner, capacity, faces, count);
}

SUResult SUEntitiesGetNumGroups(SUEntitiesRef entities, std::size_t* count) {
  if (!count) return SU_NULL_ARGUMENT;
  const Entities* e = FindEntities(entities, nullptr);
  if (!e) return SU_INVALID_REFERENCE;
  *count = e->groups.size();
  return SU_OK;
}

SUResult SUEntitiesGetGroups(SUEntitiesRef entities, std::size_t capacity, SUGroupRef* groups,
                             std::size_t* count) {
  std::uint32_t owner = 0;
  const Entities* e = FindEntities(entities, &owner);
  if (!e) return SU_INVALID_REFERENCE;
  return FetchRefs(e->groups, Kind::kGroup, owner, capacity, groups, count);
}

SUResult SUEntitiesGetNumInstances(SUEntitiesRef entities, std::size_t* count) {
  if (!count) return SU_NULL_ARGUMENT;
  const Entities* e = FindEntities(entities, nullptr);
  if (!e) return SU_INVALID_REFERENCE;
  *count = e->instances.size();
  return SU_OK;
}

SUResult SUEntitiesGetInstances(SUEntitiesRef entities, std::size_t capacity,
                                SUComponentInstanceRef* instances, std::size_t* count) {
  std::uint32_t owner = 0;
  const Entities* e = FindEntities(entities, &owner);
  if (!e) return SU_INVALID_REFERENCE;
  return FetchRefs(e->instances, Kind::kInstance, owner, capacity, instances, count);
}

// The owner is not asked for, since no new handle is made. The result of the string assignment is
// passed on, so a valid group can still give an error for a bad string reference.
SUResult SUGroupGetName(SUGroupRef group, SUStringRef* name) {
  if (!name) return SU_NULL_ARGUMENT;
  const Group* g = Resolve(group.handle, Kind::kGroup, &Model::groups);
  if (!g) return SU_INVALID_REFERENCE;
  return AssignString(*name, g->name);
}

SUResult SUGroupGetTransform(SUGroupRef group, SUTransformation* transform) {
  if (!transform) return SU_NULL_ARGUMENT;
  const Group* g = Resolve(group.handle, Kind::kGroup, &Model::groups);
  if (!g) return SU_INVALID_REFERENCE;
  CopyTransform(g->transform, transform);
  return SU_OK;
}

SUResult SUGroupGetEntities(SUGroupRef group, SUEntitiesRef* entities) {
  if (!entities) return SU_NULL_ARGUMENT;
  std::uint32_t owner = 0;
  const Group* g = Resolve(group.handle, Kind::kGroup, &Model::groups, &owner);
  if (!g) return SU_INVALID_REFERENCE;
  // No entities are copied: the handle refers to the collection stored in the model, tagged with
  // the group's own owner.
  entities->handle = MakeHandle(Kind::kEntities, owner, g->entities.value);
  return SU_OK;
}

// Instances hold only the index of their definition, so several instances can lead to the same
// one. The caller gets the shared definition and not a private copy.
SUResult SUComponentInstanceGetDefinition(SUComponentInstanceRef instance,
                                          SUComponentDefinitionRef* definition) {
  if (!definition) return SU_NULL_ARGUMENT;
  std::uint32_t owner = 0;
  const Instance* i = Resolve(instance.handle, Kind::kInstance, &Model::instances, &owner);
  if (!i) return SU_INVALID_REFERENCE;
  definition->handle = MakeHandle(Kind::kDefinition, owner, i->definition.value);
  return SU_OK;
}

// Gives the instance's own placement alone; transforms of the groups or instances around it are
// not multiplied in, which is left to the caller.
SUResult SUComponentInstanceGetTransform(SUComponentInstanceRef instance,
                                         SUTransformation* transform) {
  if (!transform) return SU_NULL_ARGUMENT;
  const Instance* i = Resolve(instance.handle, Kind::kInstance, &Model::instances);
  if (!i) return SU_INVALID_REFERENCE;
  CopyTransform(i->transform, transform);
  return SU_OK;
}

SUResult SUComponentDefinitionGetName(SUComponentDefinitionRef definition, SUStringRef* name) {
  if (!name) return SU_NULL_ARGUMENT;
  const Definition* d = Resolve(definition.handle, Kind::kDefinition, &Model::definitions);
  if (!d) return SU_INVALID_REFERENCE;
  return AssignString(*name, d->name);
}

// Reaches the contents shared by all instances of the definition, in the definition's own space.
// The instance's transform has to be fetched separately.
SUResult SUComponentDefinitionGetEntities(SUComponentDefinitionRef definition,
                                          SUEntitiesRef* entities) {
  if (!entities) return SU_NULL_ARGUMENT;
  std::uint32_t owner = 0;
  const Definition* d = Resolve(definition.handle, Kind::kDefinition, &Model::definitions, &owner);
  if (!d) return SU_INVALID_REFERENCE;
  entities->handle = MakeHandle(Kind::kEntities, owner, d->entities.value);
  return SU_OK;
}
