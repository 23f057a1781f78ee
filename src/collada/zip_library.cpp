// SPDX-License-Identifier: MIT
#include "collada/zip_library.h"

#include <mutex>

#include "platform/process/shared_library.h"

namespace tavrin::collada {
namespace {

// Sets `call` to the library's function `name`; false when it is missing.
template <typename Call>
bool Resolve(Call* call, const char* name, std::string* reason) {
  *call = reinterpret_cast<Call>(platform::LibrarySymbol(TAVRIN3D_ZIP_SONAME, name, reason));
  return *call != nullptr;
}

// The chain stops at the first name not found, leaving later pointers null, so a table that failed
// here must not be used. The compiler cannot check a name against its member: each string must
// name the function its member's type was taken from.
bool ResolveAll(ZipCalls* z, std::string* reason) {
  return Resolve(&z->source_buffer_create, "zip_source_buffer_create", reason) &&
         Resolve(&z->source_free, "zip_source_free", reason) &&
         Resolve(&z->open_from_source, "zip_open_from_source", reason) &&
         Resolve(&z->discard, "zip_discard", reason) &&
         Resolve(&z->error_init, "zip_error_init", reason) &&
         Resolve(&z->error_fini, "zip_error_fini", reason) &&
         Resolve(&z->error_strerror, "zip_error_strerror", reason) &&
         Resolve(&z->get_num_entries, "zip_get_num_entries", reason) &&
         Resolve(&z->get_name, "zip_get_name", reason) &&
         Resolve(&z->stat_init, "zip_stat_init", reason) &&
         Resolve(&z->stat_index, "zip_stat_index", reason) &&
         Resolve(&z->fopen_index, "zip_fopen_index", reason) &&
         Resolve(&z->fread, "zip_fread", reason) && Resolve(&z->fclose, "zip_fclose", reason);
}

}  // namespace

const ZipCalls* LoadZipCalls(std::string* reason) {
  static std::once_flag once;
  static ZipCalls calls;
  static bool loaded = false;
  static std::string failure;
  // Concurrent first callers wait here until one has filled the statics; afterwards they are only
  // read, so no lock is needed. A failed load is remembered as well: later calls do not retry but
  // get the same stored reason.
  std::call_once(once, [] { loaded = ResolveAll(&calls, &failure); });
  if (!loaded) *reason = failure;
  return loaded ? &calls : nullptr;
}

}  // namespace tavrin::collada
