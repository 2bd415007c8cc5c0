// The superstring block: a list of strings held in one memory block, exchanged with driver modules.
//
// Layout (numbers little-endian):
//   long header:  FF 00 <count: u16>  then the strings
//   short header: <count: u8>         then the strings (any block whose first two bytes are not FF 00)
// Each string is followed by its NUL; nothing stands between the strings or after the last one.
// Blocks come from the counted allocator (bytes beyond the used size are zero) and carry no
// capacity: whoever appends keeps the allocated size beside the block.
//
// A block made here never grows past kSuperblockMaxBytes, so sizes and counts always fit the 16-bit
// results; an append that would pass that size, or a short header's 255 strings, is refused.
// Indexes count from 1. None of these functions lock.
#pragma once

#include <cstdint>

#include "vrnk/export.h"

inline constexpr uint32_t kSuperblockMaxBytes = 32767;

extern "C" {

// *block = a new zeroed block of size bytes (at least the 4 of the long header); null when memory is
// exhausted.
VRNK_EXPORT void create_superstring(unsigned char** block, unsigned short size);
VRNK_EXPORT void destroy_superstring(unsigned char* block);
// Writes the long header with count 0; *cursor (when given) = where the first string goes.
VRNK_EXPORT void init_superstring(unsigned char* block, unsigned char** cursor);

VRNK_EXPORT short num_of_elements(unsigned char* block);
// The index-th string; index 0 also gives the first one. An index above the count or below 0 gives
// a static empty string (never write into it).
VRNK_EXPORT unsigned char* get_element(unsigned char* block, short index);
// 1-based index of the first string equal to text (case-sensitive); 0 when none.
VRNK_EXPORT short string_to_num(unsigned char* block, unsigned char* text);
// Bytes from the block start to the end of the last string's NUL, header included.
VRNK_EXPORT short size_of_superstring(unsigned char* block);

// Appends text behind the last string. With a capacity, the block grows when the string and its NUL
// would reach the capacity: by the string's size when that is 300 or more, else by 300 bytes; *block
// and *capacity are updated (the block may move). Without a capacity the caller guarantees the
// room. *cursor (when given) is set behind the new string. Returns 0 when appended, 1 when refused
// (no block or text, size or count limit, memory exhausted); a refused append changes nothing.
VRNK_EXPORT short add_element(unsigned char** cursor, unsigned char** block,
                              unsigned short* capacity, unsigned char* text);

// Replaces *block by a new long-header block holding the same strings in case-insensitive order
// (a Shell sort, so the order of strings equal ignoring case may change). Returns 0 when sorted, 1 when the block was left as
// it is (memory exhausted, or a short-header block that would pass the size limit).
VRNK_EXPORT short sort_superstring(unsigned char** block);

}  // extern "C"
