// SPDX-License-Identifier: MIT
// The zip library's calls the archive reader makes, loaded with the first archive: a plain
// COLLADA document never needs them, and the library linked in (with the cryptography it
// brings) would be mapped and bound at every start of every conversion.
#pragma once

#include <zip.h>

#include <string>

namespace tavrin::collada {

struct ZipCalls {
  decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
  decltype(&::zip_source_free) source_free = nullptr;
  decltype(&::zip_open_from_source) open_from_source = nullptr;
  decltype(&::zip_discard) discard = nullptr;
  decltype(&::zip_error_init) error_init = nullptr;
  decltype(&::zip_error_fini) error_fini = nullptr;
  decltype(&::zip_error_strerror) error_strerror = nullptr;
  decltype(&::zip_get_num_entries) get_num_entries = nullptr;
  decltype(&::zip_get_name) get_name = nullptr;
  decltype(&::zip_stat_init) stat_init = nullptr;
  decltype(&::zip_stat_index) stat_index = nullptr;
  decltype(&::zip_fopen_index) fopen_index = nullptr;
  decltype(&::zip_fread) fread = nullptr;
  decltype(&::zip_fclose) fclose = nullptr;
};

// The calls, loaded once for the process; nullptr with the reason when the library or one of
// its calls cannot be found.
const ZipCalls* LoadZipCalls(std::string* reason);

}  // namespace tavrin::collada
