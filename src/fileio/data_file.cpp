// SPDX-License-Identifier: MIT
#include "fileio/data_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/text/narrow.h"

// Encodes numbers and strings over the file class's WriteAll, ReadSome, Fetch and Consume. Numbers
// are copied as they lie in memory, which is why the host must be little-endian. A string is a
// flag byte, a 32-bit byte length and the text stored back to front; flag 1, the one written here,
// means UTF-16, and any other flag is read as narrow text. Numbers carry no type mark, so a reader
// must ask for the same types in the order they were written.
static_assert(std::endian::native == std::endian::little,
              "the encodings are little-endian and written with memcpy");

namespace tavrin::fileio {
namespace {

template <typename T>
bool WriteRaw(CDataFile& f, T value) {
  return f.WriteAll(&value, sizeof value);
}

template <typename T>
bool ReadRaw(CDataFile& f, T* value) {
  // Reading into a temporary leaves *value untouched when the file ends early.
  T tmp;
  if (f.ReadSome(&tmp, sizeof tmp) != sizeof tmp) return false;
  *value = tmp;
  return true;
}

}  // namespace

void CDataFile::SeekToStart() { Seek(0); }

std::uint64_t CDataFile::GetSize() { return Length(); }

bool CDataFile::WriteBuffer(const void* data, std::uint32_t count) { return WriteAll(data, count); }
bool CDataFile::Write(std::uint8_t value) { return WriteRaw(*this, value); }
bool CDataFile::Write(std::int32_t value) { return WriteRaw(*this, value); }
bool CDataFile::Write(std::uint32_t value) { return WriteRaw(*this, value); }
bool CDataFile::Write(std::int64_t value) { return WriteRaw(*this, value); }
bool CDataFile::Write(float value) { return WriteRaw(*this, value); }
bool CDataFile::Write(double value) { return WriteRaw(*this, value); }

// "ab" gives a payload of (2 + 1) * 2 = 6 and the bytes 01, 06 00 00 00, 62 00, 61 00, 00 00. A
// zero inside the text cuts it on reading: 'a', 0, 'b' is stored as 'b', 0, 'a', 0 and comes back
// as "b".
bool CDataFile::Write(const std::u16string& value) {
  const std::uint64_t payload = (static_cast<std::uint64_t>(value.size()) + 1) * 2;
  if (payload > UINT32_MAX) return false;  // cannot be described by the length field
  if (!Write(static_cast<std::uint8_t>(1))) return false;
  if (!Write(static_cast<std::uint32_t>(payload))) return false;
  // Reversed code units, then the terminator, written in chunks to bound the copy.
  char16_t chunk[4096];
  std::size_t used = 0;
  for (auto it = value.rbegin(); it != value.rend(); ++it) {
    chunk[used++] = *it;
    if (used == std::size(chunk)) {
      if (!WriteAll(chunk, sizeof chunk)) return false;
      used = 0;
    }
  }
  // A full chunk was flushed at once, so used is at most 4095 here and the terminator fits.
  chunk[used++] = u'\0';
  return WriteAll(chunk, used * sizeof(char16_t));
}

bool CDataFile::ReadBuffer(void* data, std::uint32_t count) {
  return ReadSome(data, count) == count;
}
bool CDataFile::Read(std::uint8_t* value) { return ReadRaw(*this, value); }
bool CDataFile::Read(std::int32_t* value) { return ReadRaw(*this, value); }
bool CDataFile::Read(std::uint32_t* value) { return ReadRaw(*this, value); }
bool CDataFile::Read(std::int64_t* value) { return ReadRaw(*this, value); }
bool CDataFile::Read(float* value) { return ReadRaw(*this, value); }
bool CDataFile::Read(double* value) { return ReadRaw(*this, value); }

// Each path that returns false leaves *value as it was.
bool CDataFile::Read(std::u16string* value) {
  std::uint8_t flag;
  std::uint32_t length;
  if (!Read(&flag) || !Read(&length)) return false;
  // Checked before anything is allocated, so a corrupt length cannot ask for gigabytes.
  if (!HasRoom(length)) return false;  // the file cannot hold what the field promises
  if (flag == 1) {
    // Usually the whole payload sits in the file's buffer: decode it from there into
    // the target, whose capacity is reused.
    if (const std::uint8_t* payload = Fetch(length)) {
      const std::size_t units = length / 2;
      std::size_t n = 0;
      while (n < units && (payload[2 * n] | payload[2 * n + 1]) != 0) ++n;
      try {
        value->resize(n);
      } catch (const std::bad_alloc&) {
        return false;
      }
      for (std::size_t i = 0; i < n; ++i) {
        // Joined from single bytes because the payload may start at an odd address.
        const std::uint8_t* unit = payload + 2 * (n - 1 - i);
        (*value)[i] = static_cast<char16_t>(unit[0] | unit[1] << 8);
      }
      // Skips the whole stated length, including the terminator, anything after it and an odd last
      // byte, so the next field starts in the right place.
      Consume(length);
      return true;
    }
  }
  std::u16string text;
  if (flag == 1) {
    // Read the code units straight into the result, then cut at the terminator and
    // undo the reversal in place: one allocation per string.
    const std::size_t units = length / 2;
    try {
      text.resize(units);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (ReadSome(text.data(), units * 2) != units * 2) return false;
    if (length % 2 != 0) {
      std::uint8_t odd;
      if (!Read(&odd)) return false;
    }
    // Without a terminator find gives npos, the largest value, and min keeps the full size.
    text.resize(std::min(text.find(u'\0'), text.size()));
    std::reverse(text.begin(), text.end());
  } else {
    std::string payload;
    try {
      payload.resize(length);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (ReadSome(payload.data(), length) != length) return false;
    payload.resize(std::min(payload.find('\0'), payload.size()));
    std::u16string decoded;
    // Narrow bytes that cannot be decoded yield an empty string, and the read still succeeds.
    if (platform::DecodeNarrow(payload, &decoded)) text.assign(decoded.rbegin(), decoded.rend());
  }
  *value = std::move(text);
  return true;
}

}  // namespace tavrin::fileio
