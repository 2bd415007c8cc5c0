// Property and section texts from untrusted files: parsing must never read or write out of bounds,
// and a parsed property text must store and load back to the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vrnk/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 40000) return 0;
  const CKZLString text(reinterpret_cast<const char*>(data), static_cast<int>(size));

  CProperties properties;
  properties.load(text);
  CKZLString stored, again;
  properties.store(stored, nullptr);
  CProperties reloaded;
  reloaded.load(stored);
  reloaded.store(again, nullptr);
  if (stored.GetLength() != again.GetLength() ||
      std::memcmp(static_cast<const char*>(stored), static_cast<const char*>(again), size_t(stored.GetLength())) != 0)
    __builtin_trap();

  CPropertiesSet sections;
  sections.deserialize(text, 0);
  CKZLSuperstring names;
  sections.getSectionList(names);
  return 0;
}
