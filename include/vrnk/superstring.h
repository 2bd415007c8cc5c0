// CKZLSuperstring: a list of separately allocated strings addressed by a 1-based 16-bit index, the
// form in which settings, property sets, parse results and server lists hand lists of names around.
// DE_SUPERPTR: the owning pointer list it is built on. Neither class locks; an object is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

// A growable list of owned KZLmemAlloc blocks, indexed from 1. Holds at most kMaxCount pointers.
class VRNK_EXPORT DE_SUPERPTR : public CKZLObject {
 public:
  static constexpr short kMaxCount = 32767;

  // growBy: slots added per growth (below 1 counts as 1).
  explicit DE_SUPERPTR(short growBy = 32);
  // Frees the pointer array only; the blocks stay with whoever deletes them first (Delete).
  ~DE_SUPERPTR() override;
  DE_SUPERPTR(const DE_SUPERPTR&) = delete;
  DE_SUPERPTR& operator=(const DE_SUPERPTR&) = delete;

  short GetCount() const { return m_count; }
  // The pointer at a 1-based index; null outside 1..count.
  void* GetPtr(short index) const;
  // Inserts p before the index-th pointer when 1 <= index <= count, else appends. Takes ownership of
  // p only when the count rises; returns the new count (unchanged when full or out of memory).
  short AddPtr(void* p, short index);
  // 1-based index of p; 0 when absent.
  short FindPtr(void* p) const;
  // When 1 <= index <= count: frees the block, closes the gap and releases slots when more than two
  // growth steps are free. Returns the count afterwards.
  short Delete(short index);
  short DelPtr(void* p) { return Delete(FindPtr(p)); }

 private:
  friend class CKZLSuperstring;

  void** m_ppData;
  short m_growBy;
  short m_capacity;
  short m_count;
};

enum SORTMODE : int {
  SORT_TEXT = 1,     // ascending by case-sensitive byte comparison
  SORT_NUMERIC = 2,  // ascending by each string's numeric value (atof)
};

class VRNK_EXPORT CKZLSuperstring : public CKZLObject {
 public:
  CKZLSuperstring();
  // Copies every string. Raises CXMemory "1502" when memory is exhausted.
  CKZLSuperstring(const CKZLSuperstring& other);
  CKZLSuperstring& operator=(const CKZLSuperstring& other);
  ~CKZLSuperstring() override;

  // Appends a copy of text. Returns 0, or 1 when nothing was added (null text, list full, memory
  // exhausted).
  unsigned short Add(const unsigned char* text);
  // Appends a copy of each string of other, in order (other may be this list). Returns 0, or 1 when
  // not every string was added.
  unsigned short Add(const CKZLSuperstring* other);
  // Deletes the string at a 1-based index; nothing when out of range. Returns 0.
  unsigned short Delete(short index);
  // Deletes the first string equal to text ignoring case. Returns 0.
  unsigned short Delete(const unsigned char* text);

  unsigned short GetStringCount() const;
  // The string at a 1-based index; a static empty string when the index is 0 or above the count
  // (never write into it); null when the list holds no strings.
  unsigned char* GetStringPtr(unsigned short index) const;
  // Copies the string GetStringPtr gives into buffer (which the caller sizes) and returns 0;
  // returns 1, copying nothing, when the list holds no strings. Kept: the copy is unbounded, the
  // whole string whatever its length, because callers may rely on getting it whole; they size the
  // buffer from GetStringPtr's string.
  unsigned short GetString(unsigned short index, unsigned char* buffer) const;
  // 1-based index of the first string equal to text ignoring case; 0 when none.
  unsigned short GetStringOffset(const unsigned char* text) const;
  // Bytes a long-header superstring block of these strings would take: 4 plus each length + 1
  // (65,535 when that does not fit). Kept: a 16-bit size, because the block's size field, which
  // other modules read, is 16 bits wide.
  unsigned short GetSize() const;
  // Frees every string and the list. Returns 0.
  unsigned short Clear();
  // SORT_NUMERIC: ascending by numeric value (texts that are not numbers read as 0, NaN last);
  // any other mode: ascending by case-sensitive byte comparison. Equal strings end in no set order.
  // Raises CXMemory "1502" when a numeric sort finds no memory (the list is left as it was).
  void Sort(SORTMODE mode);

  // Equal when both hold as many strings and the strings at each index are equal ignoring case.
  int operator==(const CKZLSuperstring& other) const;
  int operator!=(const CKZLSuperstring& other) const { return !(*this == other); }

 private:
  void copyFrom(const CKZLSuperstring& other);

  DE_SUPERPTR* m_pList;  // null while the list holds no strings
};
