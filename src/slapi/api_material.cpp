// SPDX-License-Identifier: MIT
// Materials and the textures they carry.
#include <algorithm>
#include <cmath>

#include "slapi/api_state.h"
#include "slapi/slapi.h"

using namespace tavrin::model;
using namespace tavrin::slapi;

namespace {

// Each getter here follows one path: it rejects a null output pointer, resolves the handle through
// one of the two finders, then copies a value out of the model or builds a new handle. The finders
// rely on Resolve, so a handle must have the right kind, a model live on this thread and an index
// within that model's list. The pointer they return points into the model's own vector and must
// not be kept beyond the model's release. A caller that needs the model again, or hands out a
// child handle, asks for the owner serial too.
const Material* FindMaterial(SUMaterialRef ref, std::uint32_t* owner = nullptr) {
  return Resolve(ref.handle, Kind::kMaterial, &Model::materials, owner);
}

const Texture* FindTexture(SUTextureRef ref) {
  return Resolve(ref.handle, Kind::kTexture, &Model::textures);
}

}  // namespace

SUResult SUMaterialGetName(SUMaterialRef material, SUStringRef* name) {
  if (!name) return SU_NULL_ARGUMENT;
  const Material* m = FindMaterial(material);
  if (!m) return SU_INVALID_REFERENCE;
  return AssignString(*name, m->name);
}

SUResult SUMaterialGetColor(SUMaterialRef material, SUColor* color) {
  if (!color) return SU_NULL_ARGUMENT;
  // The colour lookup takes the model and an index instead of the Material, so the owner serial is
  // needed. LookupModel cannot return null below, because FindMaterial has just resolved a handle
  // in that same model.
  std::uint32_t owner = 0;
  if (!FindMaterial(material, &owner)) return SU_INVALID_REFERENCE;
  // A textured material's colour may still be decoding from its image.
  Color known;
  if (!ColorOf(*LookupModel(owner), MaterialIndex{IndexOf(material.handle)}, &known))
    return SU_LIMIT_EXCEEDED;
  *color = {known.red, known.green, known.blue, known.alpha};
  return SU_OK;
}

SUResult SUMaterialGetTexture(SUMaterialRef material, SUTextureRef* texture) {
  if (!texture) return SU_NULL_ARGUMENT;
  // Cleared before the handle is checked, so a bad material and a material without a texture both
  // leave the invalid reference behind.
  texture->handle = 0;
  std::uint32_t owner = 0;
  const Material* m = FindMaterial(material, &owner);
  if (!m) return SU_INVALID_REFERENCE;
  if (!m->texture) return SU_NO_DATA;
  // The material stores a position in Model::textures; joined with the material's own owner it
  // becomes a handle. Owner 5 and position 2 give 0x8000000500000002, since kTexture is 8.
  texture->handle = MakeHandle(Kind::kTexture, owner, m->texture->value);
  return SU_OK;
}

SUResult SUMaterialGetType(SUMaterialRef material, SUMaterialType* type) {
  if (!type) return SU_NULL_ARGUMENT;
  const Material* m = FindMaterial(material);
  if (!m) return SU_INVALID_REFERENCE;
  switch (m->kind) {
    case MaterialKind::kColored:
      *type = SU_MATERIAL_COLORED;
      break;
    case MaterialKind::kTextured:
      *type = SU_MATERIAL_TEXTURED;
      break;
    case MaterialKind::kColorizedTextured:
      *type = SU_MATERIAL_COLORIZED_TEXTURED;
      break;
  }
  return SU_OK;
}

SUResult SUMaterialGetUseOpacity(SUMaterialRef material, bool* use_opacity) {
  if (!use_opacity) return SU_NULL_ARGUMENT;
  const Material* m = FindMaterial(material);
  if (!m) return SU_INVALID_REFERENCE;
  *use_opacity = m->use_opacity;
  return SU_OK;
}

// NaN is tested first because its comparisons are false and clamping could not bring it into
// range. A stored 1.7 reads as 1.0 and -0.2 as 0.0. The use_opacity flag is not consulted here.
SUResult SUMaterialGetOpacity(SUMaterialRef material, double* opacity) {
  if (!opacity) return SU_NULL_ARGUMENT;
  const Material* m = FindMaterial(material);
  if (!m) return SU_INVALID_REFERENCE;
  // 0..1 whatever a loader stored; NaN counts as opaque.
  *opacity = std::isnan(m->opacity) ? 1.0 : std::clamp(m->opacity, 0.0, 1.0);
  return SU_OK;
}

SUResult SUTextureGetFileName(SUTextureRef texture, SUStringRef* file_name) {
  if (!file_name) return SU_NULL_ARGUMENT;
  const Texture* t = FindTexture(texture);
  if (!t) return SU_INVALID_REFERENCE;
  return AssignString(*file_name, t->file_name);
}

SUResult SUTextureGetDimensions(SUTextureRef texture, std::size_t* width, std::size_t* height,
                                double* s_scale, double* t_scale) {
  // All four outputs are required, even by a caller that wants just one, and none is written on
  // failure.
  if (!width || !height || !s_scale || !t_scale) return SU_NULL_ARGUMENT;
  const Texture* t = FindTexture(texture);
  if (!t) return SU_INVALID_REFERENCE;
  *width = t->width;
  *height = t->height;
  *s_scale = t->s_scale;
  *t_scale = t->t_scale;
  return SU_OK;
}
