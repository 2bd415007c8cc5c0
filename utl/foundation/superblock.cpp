// The superstring block functions. Sizes are computed in 32 bits and checked against the block
// limit before anything is written, so the 16-bit fields and results never wrap.
#include "vrnk/superblock.h"

#include <cstring>

#include "vrnk/kzlmem.h"
#include "platform/text.h"

namespace {

constexpr unsigned char kLongMark = 0xFF;
constexpr uint32_t kLongHeader = 4;
constexpr uint32_t kShortHeader = 1;
constexpr uint32_t kMaxShortCount = 255;
// Smallest step by which add_element enlarges a block, so that a run of short strings does not
// reallocate each time.
constexpr uint32_t kMinGrowth = 300;

// Shared by all callers as the answer for an absent element; it must be neither written to nor
// freed.
unsigned char emptyText[1] = {0};

// A short header with count 255 before an empty first string would have the same two bytes, which
// is why add_element refuses to create that state.
bool hasLongHeader(const unsigned char* block) { return block[0] == kLongMark && block[1] == 0; }

uint32_t headerSize(const unsigned char* block) {
  return hasLongHeader(block) ? kLongHeader : kShortHeader;
}

uint32_t countOf(const unsigned char* block) {
  // The long count is stored low byte first: FF 00 2C 01 means 44 + 256 = 300 strings.
  return hasLongHeader(block) ? uint32_t(block[2]) | uint32_t(block[3]) << 8 : block[0];
}

// Keeps the header form the block already has; for a short header the caller must have checked
// that count is at most 255.
void setCount(unsigned char* block, uint32_t count) {
  if (hasLongHeader(block)) {
    block[2] = static_cast<unsigned char>(count);
    block[3] = static_cast<unsigned char>(count >> 8);
  } else {
    block[0] = static_cast<unsigned char>(count);
  }
}

void writeLongHeader(unsigned char* block, uint32_t count) {
  block[0] = kLongMark;
  block[1] = 0;
  block[2] = static_cast<unsigned char>(count);
  block[3] = static_cast<unsigned char>(count >> 8);
}

const char* text(const unsigned char* p) { return reinterpret_cast<const char*>(p); }

// Bytes used by the header and every string with its NUL.
uint32_t usedBytes(const unsigned char* block) {
  const unsigned char* p = block + headerSize(block);
  for (uint32_t n = countOf(block); n; --n) p += std::strlen(text(p)) + 1;
  return uint32_t(p - block);
}

}  // namespace

extern "C" {

// Sizes below 4 are raised to 4 so that init_superstring can write its header. That call must come
// before the other functions read the block.
void create_superstring(unsigned char** block, unsigned short size) {
  if (!block) return;
  *block = static_cast<unsigned char*>(KZLmemAlloc(size < kLongHeader ? kLongHeader : size));
}

void destroy_superstring(unsigned char* block) { KZLmemFree(block); }

void init_superstring(unsigned char* block, unsigned char** cursor) {
  if (!block) return;
  writeLongHeader(block, 0);
  if (cursor) *cursor = block + kLongHeader;
}

short num_of_elements(unsigned char* block) {
  return block ? static_cast<short>(countOf(block)) : 0;
}

// Elements are numbered from 1, and 0 is taken as 1. The result points into the block and is stale
// once add_element moves the block or sort_superstring replaces it.
unsigned char* get_element(unsigned char* block, short index) {
  if (!block || index < 0) return emptyText;
  const uint32_t count = countOf(block);
  const uint32_t wanted = index == 0 ? 1 : uint32_t(index);
  if (wanted > count) return emptyText;
  unsigned char* p = block + headerSize(block);
  for (uint32_t i = 1; i < wanted; ++i) p += std::strlen(text(p)) + 1;
  return p;
}

// Returns the number of the first equal string, or 0 if there is none. Test for 0 before passing
// it on, because get_element would answer with the first element.
short string_to_num(unsigned char* block, unsigned char* wanted) {
  if (!block || !wanted) return 0;
  const unsigned char* p = block + headerSize(block);
  const uint32_t count = countOf(block);
  for (uint32_t i = 1; i <= count; ++i) {
    if (platform::compare(text(p), text(wanted)) == 0) return static_cast<short>(i);
    p += std::strlen(text(p)) + 1;
  }
  return 0;
}

// Counts used bytes, not capacity: a long header with "ab" and "c" gives 4 + 3 + 2 = 9.
short size_of_superstring(unsigned char* block) {
  return block ? static_cast<short>(usedBytes(block)) : 0;
}

// Returns 0 on success and 1 on failure, with the count and strings unchanged in the latter case.
// A null capacity means the caller vouches for the room. The element must not lie inside the
// block, which may move before the copy.
short add_element(unsigned char** cursor, unsigned char** block, unsigned short* capacity,
                  unsigned char* element) {
  if (!block || !*block || !element) return 1;
  unsigned char* b = *block;
  const size_t length = std::strlen(text(element));
  const uint32_t used = usedBytes(b);
  // The first test keeps the subtraction from wrapping, and the length is checked at full width
  // before it is narrowed to 32 bits.
  if (used > kSuperblockMaxBytes || length + 1 > kSuperblockMaxBytes - used) return 1;
  const uint32_t size = uint32_t(length) + 1;
  const uint32_t need = used + size;
  const uint32_t count = countOf(b) + 1;
  // The short header's 8-bit count; and a short header must not come to read as FF 00.
  if (!hasLongHeader(b) && (count > kMaxShortCount || (count == kMaxShortCount && b[1] == 0)))
    return 1;

  // Grows even on an exact fit: with capacity 100, 90 bytes used and a 9-character string, need is
  // 100 and the capacity becomes 400.
  if (capacity && need >= *capacity) {
    // Both terms stay below 32,768, so the new capacity fits its 16 bits.
    uint32_t grown = uint32_t(*capacity) + (size >= kMinGrowth ? size : kMinGrowth);
    if (grown < need) grown = need;  // a capacity the caller under-stated
    auto* moved = static_cast<unsigned char*>(KZLmemRealloc(b, grown));
    if (!moved) return 1;
    *block = b = moved;
    *capacity = static_cast<unsigned short>(grown);
  }
  // The new string always goes behind the last one, wherever a stale cursor points.
  unsigned char* dest = b + used;
  std::memcpy(dest, element, size);
  setCount(b, count);
  if (cursor) *cursor = dest + size;
  return 0;
}

// Replaces the block with a sorted one that has a long header and exactly the bytes it uses.
// Earlier cursors, element pointers and the caller's capacity no longer apply afterwards.
short sort_superstring(unsigned char** block) {
  if (!block || !*block) return 1;
  unsigned char* old = *block;
  const uint32_t n = countOf(old);
  const uint32_t newSize = usedBytes(old) - headerSize(old) + kLongHeader;
  // Only a short header grows here, by 3 bytes, so only such a block can be pushed over the limit
  // by sorting.
  if (newSize > kSuperblockMaxBytes && !hasLongHeader(old)) return 1;

  auto** strings = static_cast<const char**>(KZLmemAlloc(uint32_t(n ? n : 1) * sizeof(char*)));
  auto* sorted = static_cast<unsigned char*>(KZLmemAlloc(newSize));
  if (!strings || !sorted) {
    KZLmemFree(strings);
    KZLmemFree(sorted);
    return 1;
  }
  const unsigned char* p = old + headerSize(old);
  for (uint32_t i = 0; i < n; ++i) {
    strings[i] = text(p);
    p += std::strlen(text(p)) + 1;
  }
  // Shell sort; a pair equal ignoring case is never swapped.
  for (uint32_t gap = n / 2; gap > 0; gap /= 2) {
    for (uint32_t i = gap; i < n; ++i) {
      // The index is signed and 64 bits wide so that it can fall below zero and end the loop.
      for (int64_t j = int64_t(i) - gap; j >= 0; j -= gap) {
        if (platform::compareNoCase(strings[j], strings[j + gap]) < 1) break;
        const char* swap = strings[j];
        strings[j] = strings[j + gap];
        strings[j + gap] = swap;
      }
    }
  }
  writeLongHeader(sorted, n);
  unsigned char* dest = sorted + kLongHeader;
  for (uint32_t i = 0; i < n; ++i) {
    const size_t size = std::strlen(strings[i]) + 1;
    std::memcpy(dest, strings[i], size);
    dest += size;
  }
  KZLmemFree(strings);
  // The sorted pointers refer to the old block, so it can be freed only after every string has
  // been copied.
  KZLmemFree(old);
  *block = sorted;
  return 0;
}

}  // extern "C"
