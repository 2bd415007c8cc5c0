// A copy of a block between buffers that do not overlap, at full speed wherever they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vrnk::deflate {

// Copies n bytes between regions that do not overlap. The C library's copy of a few KB or more
// runs many times slower when the destination lies a few bytes after the source modulo 4 KB
// (each load waits on a store to the same place in a page; measured: 32 KB in 11 us instead of
// 0.65), which a history window and the caller's buffer meet by chance. Such copies go in
// 16-byte pieces, 64 bytes a step.
inline void copyBlock(uint8_t* dst, const uint8_t* src, size_t n) {
  constexpr size_t kLargeCopy = 1024;
  if (n < kLargeCopy || ((uintptr_t(dst) - uintptr_t(src)) & 4095) >= 64) {
    std::memcpy(dst, src, n);
    return;
  }
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    uint8_t piece[64];
    std::memcpy(piece, src + i, 64);
    std::memcpy(dst + i, piece, 64);
  }
  std::memcpy(dst + i, src + i, n - i);
}

}  // namespace vrnk::deflate
