// CKZLBitVector: a set of bits whose number is fixed at construction; bit i is bit i % 32 of
// 32-bit word i / 32. Not locked.
//
// A bit at or above the bit count raises CXVerification "5501"; a failed allocation raises
// CXMemory "1502".
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

class VRNK_EXPORT CKZLBitVector : public virtual CKZLObject {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // bits bits, all set when value is non-zero (every word all ones), else all clear.
  explicit CKZLBitVector(uint32_t bits = 32, int value = 0);
  CKZLBitVector(const CKZLBitVector& other);
  CKZLBitVector& operator=(const CKZLBitVector& other);
  ~CKZLBitVector() override;

  // A new vector with the same bits, owned by the caller.
  virtual CKZLBitVector* clone() const;

  CKZLBitVector& operator+=(uint32_t bit);  // set
  CKZLBitVector& operator-=(uint32_t bit);  // clear
  // 1 when the bit is set / clear.
  int operator==(uint32_t bit) const;
  int operator!=(uint32_t bit) const;
  // Index of the lowest bit whose value equals value (non-zero counts as 1); kNone when none.
  uint32_t firstVal(int value) const;
  // Clears every bit.
  void reset();

 protected:
  // Takes other's bit count and a copy of its words (the old words are the caller's to free).
  virtual void memberCopy(const CKZLBitVector& other);
  // Frees the own words, then memberCopy; unchanged when the copy cannot be had.
  virtual void memberAssign(const CKZLBitVector& other);

 private:
  uint32_t* checkedWord(uint32_t bit) const;

  uint32_t m_nBits;
  int m_nWords;
  uint32_t* m_pWords;
};
