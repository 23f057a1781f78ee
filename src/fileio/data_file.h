// SPDX-License-Identifier: MIT
// CDataFile: the typed binary file every file of the library is written and read with.
// All values little-endian. A string is a flag byte 1, a u32 byte length L = (n + 1) * 2,
// then its n UTF-16 code units in reverse order and one 0 code unit.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file/binary_file.h"

namespace tavrin::fileio {

class CDataFile : public platform::BinaryFile {
 public:
  void SeekToStart();
  std::uint64_t GetSize();

  bool WriteBuffer(const void* data, std::uint32_t count);
  bool Write(std::uint8_t value);
  bool Write(bool value) { return Write(static_cast<std::uint8_t>(value ? 1 : 0)); }
  bool Write(std::int32_t value);
  bool Write(std::uint32_t value);
  bool Write(std::int64_t value);
  bool Write(float value);
  bool Write(double value);
  bool Write(const std::u16string& value);

  // Every read is true only when all its bytes arrived; on false the target is untouched.
  bool ReadBuffer(void* data, std::uint32_t count);
  bool Read(std::uint8_t* value);
  bool Read(std::int32_t* value);
  bool Read(std::uint32_t* value);
  bool Read(std::int64_t* value);
  bool Read(float* value);
  bool Read(double* value);
  // A length field promising more bytes than the file has left fails before anything is
  // allocated. A flag other than 1 marks a narrow payload in the configured code page.
  bool Read(std::u16string* value);
};

// Size in bytes of `text` in the string encoding.
inline std::uint64_t EncodedStringSize(const std::u16string& text) {
  return 5 + (static_cast<std::uint64_t>(text.size()) + 1) * 2;
}

}  // namespace tavrin::fileio
