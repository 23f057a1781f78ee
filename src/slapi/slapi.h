// SPDX-License-Identifier: MIT
// The model API the import walks: a C interface over our object model (model.h), loaded
// from COLLADA (.dae) and KMZ/zip files or made with the builder (builder.h).
//
// Conventions:
// - Every function returns an SUResult; only SU_OK (0) is success. SU_NO_DATA (9) means the
//   item does not exist (no material on a face, no texture on a material).
// - References are opaque 64-bit handles; 0 is the invalid reference. Every handle is
//   checked on every call (kind, owning model still alive, index in range); a bad one gives
//   SU_INVALID_REFERENCE, never a crash.
// - Lists: ask the count, then fetch with the capacity; `*count` receives how many entries
//   were stored (at most the capacity).
// - Strings: lengths exclude the terminator; a fetch stores at most capacity - 1 units and
//   always terminates when capacity > 0.
// - A transformation is 16 doubles in column order, translation in values[12..14]; lengths
//   are inches, Z is up.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef enum SUResult {
  SU_OK = 0,
  SU_NO_DATA = 9,             // the item does not exist
  SU_NULL_ARGUMENT = 20,      // a required pointer was null
  SU_INVALID_REFERENCE = 21,  // a handle of the wrong kind, stale, or out of range
  SU_INSUFFICIENT_CAPACITY = 22,
  SU_NOT_INITIALIZED = 23,     // SUInitialize was not called
  SU_FILE_NOT_FOUND = 30,      // the model file does not exist or cannot be opened
  SU_UNSUPPORTED_FORMAT = 31,  // not a COLLADA, KMZ or zip model
  SU_BINARY_SKP = 32,          // a binary .skp file: this build reads exported COLLADA/KMZ
  SU_PARSE_ERROR = 33,         // the file is damaged or inconsistent (see SUGetLastLoadError)
  SU_LIMIT_EXCEEDED = 34,      // nesting, size or count beyond the loader's limits
  SU_WRITE_ERROR = 35,         // a file could not be written
  SU_ENCODE_ERROR = 36,        // an image could not be re-encoded for the target
  SU_INVALID_TEXT = 37,        // malformed UTF-8 or UTF-16
  SU_OUT_OF_MEMORY = 38,       // memory ran out; nothing was changed
} SUResult;

#define SU_DEFINE_REF(name) \
  typedef struct name {     \
    std::uint64_t handle;   \
  } name

SU_DEFINE_REF(SUModelRef);
SU_DEFINE_REF(SUEntitiesRef);
SU_DEFINE_REF(SUFaceRef);
SU_DEFINE_REF(SUGroupRef);
SU_DEFINE_REF(SUComponentDefinitionRef);
SU_DEFINE_REF(SUComponentInstanceRef);
SU_DEFINE_REF(SUMaterialRef);
SU_DEFINE_REF(SUTextureRef);
SU_DEFINE_REF(SUMeshHelperRef);
SU_DEFINE_REF(SUStringRef);
#undef SU_DEFINE_REF

typedef struct SUPoint3D {
  double x, y, z;
} SUPoint3D;
typedef struct SUVector3D {
  double x, y, z;
} SUVector3D;
typedef struct SUTransformation {
  double values[16];  // column order
} SUTransformation;
typedef struct SUColor {
  std::uint8_t red, green, blue, alpha;
} SUColor;

typedef enum SUModelUnits {
  SU_UNITS_INCHES = 0,
  SU_UNITS_FEET = 1,
  SU_UNITS_MILLIMETERS = 2,
  SU_UNITS_CENTIMETERS = 3,
  SU_UNITS_METERS = 4,
} SUModelUnits;

typedef enum SUMaterialType {
  SU_MATERIAL_COLORED = 0,
  SU_MATERIAL_TEXTURED = 1,
  SU_MATERIAL_COLORIZED_TEXTURED = 2,
} SUMaterialType;

// API lifetime: calls are counted; models may be loaded only while initialised.
void SUInitialize(void);
void SUTerminate(void);

// Model. The path is UTF-8. The loader is chosen from the file's content.
SUResult SUModelCreateFromFile(SUModelRef* model, const char* path);
// Loads a model from bytes in memory (COLLADA text, or a KMZ/zip archive).
SUResult SUModelCreateFromBuffer(SUModelRef* model, const void* data, std::size_t size);
SUResult SUModelRelease(SUModelRef* model);  // sets *model to the invalid reference
SUResult SUModelGetUnits(SUModelRef model, SUModelUnits* units);
SUResult SUModelGetEntities(SUModelRef model, SUEntitiesRef* entities);
// The model's materials, in the order the model holds them.
SUResult SUModelGetNumMaterials(SUModelRef model, std::size_t* count);
SUResult SUModelGetMaterials(SUModelRef model, std::size_t capacity, SUMaterialRef* materials,
                             std::size_t* count);
// Why the last SUModelCreateFrom* on this thread failed, UTF-8, never null (empty after a
// success). Valid until the next SUModelCreateFrom* on this thread.
const char* SUGetLastLoadError(void);

// Strings.
SUResult SUStringCreate(SUStringRef* string);
SUResult SUStringRelease(SUStringRef* string);
SUResult SUStringSetUTF16(SUStringRef string, const char16_t* text);      // 0-terminated
SUResult SUStringSetUTF8(SUStringRef string, const char* text);           // 0-terminated
SUResult SUStringGetUTF8Length(SUStringRef string, std::size_t* length);  // bytes
SUResult SUStringGetUTF8(SUStringRef string, std::size_t capacity, char* text, std::size_t* count);
SUResult SUStringGetUTF16Length(SUStringRef string, std::size_t* length);  // code units
SUResult SUStringGetUTF16(SUStringRef string, std::size_t capacity, char16_t* text,
                          std::size_t* count);

// Entities.
SUResult SUEntitiesGetNumFaces(SUEntitiesRef entities, std::size_t* count);
SUResult SUEntitiesGetFaces(SUEntitiesRef entities, std::size_t capacity, SUFaceRef* faces,
                            std::size_t* count);
SUResult SUEntitiesGetNumGroups(SUEntitiesRef entities, std::size_t* count);
SUResult SUEntitiesGetGroups(SUEntitiesRef entities, std::size_t capacity, SUGroupRef* groups,
                             std::size_t* count);
SUResult SUEntitiesGetNumInstances(SUEntitiesRef entities, std::size_t* count);
SUResult SUEntitiesGetInstances(SUEntitiesRef entities, std::size_t capacity,
                                SUComponentInstanceRef* instances, std::size_t* count);

// Groups. The name goes into a string made with SUStringCreate.
SUResult SUGroupGetName(SUGroupRef group, SUStringRef* name);
SUResult SUGroupGetTransform(SUGroupRef group, SUTransformation* transform);
SUResult SUGroupGetEntities(SUGroupRef group, SUEntitiesRef* entities);

// Component instances and definitions.
SUResult SUComponentInstanceGetDefinition(SUComponentInstanceRef instance,
                                          SUComponentDefinitionRef* definition);
SUResult SUComponentInstanceGetTransform(SUComponentInstanceRef instance,
                                         SUTransformation* transform);
SUResult SUComponentDefinitionGetName(SUComponentDefinitionRef definition, SUStringRef* name);
SUResult SUComponentDefinitionGetEntities(SUComponentDefinitionRef definition,
                                          SUEntitiesRef* entities);

// Faces and their triangulation. Indices are 0-based positions in the helper's vertices.
SUResult SUFaceGetFrontMaterial(SUFaceRef face, SUMaterialRef* material);  // SU_NO_DATA: none
SUResult SUFaceGetBackMaterial(SUFaceRef face, SUMaterialRef* material);   // SU_NO_DATA: none
SUResult SUMeshHelperCreate(SUMeshHelperRef* mesh, SUFaceRef face);
SUResult SUMeshHelperRelease(SUMeshHelperRef* mesh);
SUResult SUMeshHelperGetNumTriangles(SUMeshHelperRef mesh, std::size_t* count);
SUResult SUMeshHelperGetVertexIndices(SUMeshHelperRef mesh, std::size_t capacity,
                                      std::size_t* indices, std::size_t* count);
SUResult SUMeshHelperGetNumVertices(SUMeshHelperRef mesh, std::size_t* count);
SUResult SUMeshHelperGetVertices(SUMeshHelperRef mesh, std::size_t capacity, SUPoint3D* vertices,
                                 std::size_t* count);
SUResult SUMeshHelperGetNormals(SUMeshHelperRef mesh, std::size_t capacity, SUVector3D* normals,
                                std::size_t* count);
SUResult SUMeshHelperGetFrontSTQCoords(SUMeshHelperRef mesh, std::size_t capacity, SUPoint3D* stq,
                                       std::size_t* count);
SUResult SUMeshHelperGetBackSTQCoords(SUMeshHelperRef mesh, std::size_t capacity, SUPoint3D* stq,
                                      std::size_t* count);
// Our own: the back side's triangulation where it is the back copy's own (two back triangles
// meet at a vertex with different back texture coordinates, which the vertices' back
// coordinates cannot both hold). As many triangles as the front's; an index below the vertex
// count names one of the helper's vertices, index vertex count + k its k-th back-only vertex.
// Without a triangulation of its own the back reports the front's indices and no back-only
// vertices.
SUResult SUMeshHelperGetBackVertexIndices(SUMeshHelperRef mesh, std::size_t capacity,
                                          std::size_t* indices, std::size_t* count);
SUResult SUMeshHelperGetNumBackOnlyVertices(SUMeshHelperRef mesh, std::size_t* count);
// The back-only vertices: positions, normals, front and back coordinates, each list of the
// capacity.
SUResult SUMeshHelperGetBackOnlyVertices(SUMeshHelperRef mesh, std::size_t capacity,
                                         SUPoint3D* positions, SUVector3D* normals,
                                         SUPoint3D* front_stq, SUPoint3D* back_stq,
                                         std::size_t* count);

// Materials.
SUResult SUMaterialGetName(SUMaterialRef material, SUStringRef* name);
SUResult SUMaterialGetColor(SUMaterialRef material, SUColor* color);
SUResult SUMaterialGetTexture(SUMaterialRef material, SUTextureRef* texture);  // SU_NO_DATA: none
SUResult SUMaterialGetType(SUMaterialRef material, SUMaterialType* type);
SUResult SUMaterialGetUseOpacity(SUMaterialRef material, bool* use_opacity);
SUResult SUMaterialGetOpacity(SUMaterialRef material, double* opacity);  // 0..1

// Textures. Dimensions are the image's pixel size and the repeats per inch along s and t.
SUResult SUTextureGetFileName(SUTextureRef texture, SUStringRef* file_name);
SUResult SUTextureGetDimensions(SUTextureRef texture, std::size_t* width, std::size_t* height,
                                double* s_scale, double* t_scale);
// Writes the image to the UTF-8 path: the bytes unchanged when the path's extension names
// the image's own format, re-encoded otherwise. A missing target folder is SU_WRITE_ERROR.
SUResult SUTextureWriteToFile(SUTextureRef texture, const char* path);

}  // extern "C"
