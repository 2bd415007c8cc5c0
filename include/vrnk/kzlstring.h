// CKZLString: the string class every subsystem holds its texts in. Copies are deep; all empty
// strings share one static buffer that is never freed; buffers are sized exactly except where
// assignment or GetBuffer reuse a buffer that is large enough. Text is handled as bytes.
// A string is used by one thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

class VRNK_EXPORT CKZLString : public CKZLObject {
 public:
  CKZLString();
  CKZLString(const CKZLString& other);
  CKZLString(const char* text);
  CKZLString(const unsigned char* text);
  // UTF-16 text, converted to UTF-8.
  CKZLString(const uint16_t* wide);
  CKZLString(char ch, int count);
  // The first `count` bytes at `text`, taken as they are.
  CKZLString(const char* text, int count);
  ~CKZLString() override;

  CKZLString& operator=(const CKZLString& other);
  CKZLString& operator=(const char* text);
  CKZLString& operator=(const unsigned char* text);
  CKZLString& operator=(char ch);
  CKZLString& operator=(const uint16_t* wide);

  CKZLString& operator+=(const CKZLString& other);
  CKZLString& operator+=(const char* text);
  CKZLString& operator+=(char ch);

  friend VRNK_EXPORT CKZLString operator+(const CKZLString& a, const CKZLString& b);
  friend VRNK_EXPORT CKZLString operator+(const CKZLString& a, const char* b);
  friend VRNK_EXPORT CKZLString operator+(const char* a, const CKZLString& b);
  friend VRNK_EXPORT CKZLString operator+(const CKZLString& a, char b);
  friend VRNK_EXPORT CKZLString operator+(char a, const CKZLString& b);

  // Substrings and searching; indexes are byte indexes from 0, searches return -1 on a miss.
  CKZLString Mid(int first, int count) const;
  CKZLString Mid(int first) const;
  CKZLString Left(int count) const;
  CKZLString Right(int count) const;
  CKZLString SpanIncluding(const char* set) const;
  CKZLString SpanExcluding(const char* set) const;
  int Find(char ch) const;
  int Find(const char* sub) const;
  int ReverseFind(char ch) const;
  int FindOneOf(const char* set) const;

  // Orderings in unsigned byte order: below 0, 0 or above 0.
  int Compare(const char* text) const;
  int CompareNoCase(const char* text) const;
  int Collate(const char* text) const;

  void MakeUpper();
  void MakeLower();
  void MakeReverse();
  void CharToOemA();
  void OemToCharA();
  void TrimLeft();
  void TrimRight();
  void Empty();

  int GetLength() const { return m_nDataLength; }
  int GetAllocLength() const { return m_nAllocLength; }
  int IsEmpty() const { return m_nDataLength == 0 ? 1 : 0; }
  // No range test: callers keep the index within the text.
  char GetAt(int index) const { return m_pchData[index]; }
  char operator[](int index) const { return m_pchData[index]; }
  void SetAt(int index, char ch) { m_pchData[index] = ch; }

  operator const char*() const { return m_pchData; }
  operator char*() { return m_pchData; }
  operator const unsigned char*() const { return reinterpret_cast<const unsigned char*>(m_pchData); }
  operator unsigned char*() { return reinterpret_cast<unsigned char*>(m_pchData); }

  // A writable buffer for at least `minLength` bytes plus the NUL; valid until the next change.
  char* GetBuffer(int minLength);
  // Sets the length to `newLength` (-1: up to the first NUL) and terminates there. A length of 1
  // up to the buffer's own is set here; the rest in the library.
  void ReleaseBuffer(int newLength = -1) {
    if (unsigned(newLength) - 1u < unsigned(m_nAllocLength)) [[likely]] {
      m_nDataLength = newLength;
      m_pchData[newLength] = 0;
      return;
    }
    ReleaseBufferOther(newLength);
  }
  char* GetBufferSetLength(int newLength);
  void FreeExtra();

  // printf-style formatting into the string. Never writes past the buffer, whatever the
  // arguments; arguments may point into this string.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);

  void assertValid() const override;

 protected:
  void Init();
  void SafeDelete();
  void AllocBuffer(int length);
  void AllocCopy(CKZLString& dest, int copyLength, int copyIndex, int extraLength) const;
  void AssignCopy(int length, const char* src);
  void ConcatCopy(int length1, const char* src1, int length2, const char* src2);
  void ConcatInPlace(int length, const char* src);

 private:
  void assignWide(const uint16_t* wide);
  void ReleaseBufferOther(int newLength);

  char* m_pchData;
  int m_nDataLength;
  int m_nAllocLength;
};

VRNK_EXPORT bool operator==(const CKZLString& a, const CKZLString& b);
VRNK_EXPORT bool operator==(const CKZLString& a, const char* b);
VRNK_EXPORT bool operator==(const char* a, const CKZLString& b);
VRNK_EXPORT bool operator!=(const CKZLString& a, const CKZLString& b);
VRNK_EXPORT bool operator!=(const CKZLString& a, const char* b);
VRNK_EXPORT bool operator!=(const char* a, const CKZLString& b);
VRNK_EXPORT bool operator<(const CKZLString& a, const CKZLString& b);
VRNK_EXPORT bool operator<(const CKZLString& a, const char* b);
VRNK_EXPORT bool operator<(const char* a, const CKZLString& b);
VRNK_EXPORT bool operator>(const CKZLString& a, const CKZLString& b);
VRNK_EXPORT bool operator>(const CKZLString& a, const char* b);
VRNK_EXPORT bool operator>(const char* a, const CKZLString& b);
VRNK_EXPORT bool operator<=(const CKZLString& a, const CKZLString& b);
VRNK_EXPORT bool operator<=(const CKZLString& a, const char* b);
VRNK_EXPORT bool operator<=(const char* a, const CKZLString& b);
VRNK_EXPORT bool operator>=(const CKZLString& a, const CKZLString& b);
VRNK_EXPORT bool operator>=(const CKZLString& a, const char* b);
VRNK_EXPORT bool operator>=(const char* a, const CKZLString& b);
