// SPDX-License-Identifier: MIT
// The buffers a file is written and read through, aligned as direct writes need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace tavrin::platform {

inline constexpr std::size_t kBufferAlignment = 4096;

struct AlignedDelete {
  void operator()(std::uint8_t* p) const noexcept {
    ::operator delete[](p, std::align_val_t{kBufferAlignment});
  }
};
using AlignedBuffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

// Null when there is no memory for it.
inline AlignedBuffer NewAlignedBuffer(std::size_t size) {
  return AlignedBuffer(static_cast<std::uint8_t*>(
      ::operator new[](size, std::align_val_t{kBufferAlignment}, std::nothrow)));
}

}  // namespace tavrin::platform
