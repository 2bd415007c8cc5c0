// CKZLBitVector.
#include "vrnk/bitvector.h"

#include <cstring>

#include "arraystore.h"

namespace {

// Keeps a fixed number of bits packed in 32-bit words from the counted allocator, bit n sitting in
// word n / 32 at position n % 32. Setting, clearing and testing a bit go through one range check,
// while firstVal scans whole words. Copying builds a block of its own, and a vector of no bits has
// a null block.
uint32_t* allocateWords(int words) {
  if (words == 0) return nullptr;
  auto* block = static_cast<uint32_t*>(KZLmemAlloc(uint32_t(words) * sizeof(uint32_t)));
  if (!block) vrnk::throwNoMemory();
  return block;
}

}  // namespace

CKZLBitVector::CKZLBitVector(uint32_t bits, int value)
    : m_nBits(bits), m_nWords(int((uint64_t(bits) + 31) / 32)), m_pWords(nullptr) {
  m_pWords = allocateWords(m_nWords);
  // Zero needs no fill, since KZLmemAlloc returns cleared memory. A fill of ones also sets the
  // bits past m_nBits in the last word.
  if (value && m_pWords) std::memset(m_pWords, 0xFF, size_t(m_nWords) * sizeof(uint32_t));
}

CKZLBitVector::CKZLBitVector(const CKZLBitVector& other)
    : CKZLObject(other), m_nBits(0), m_nWords(0), m_pWords(nullptr) {
  memberCopy(other);
}

CKZLBitVector& CKZLBitVector::operator=(const CKZLBitVector& other) {
  memberAssign(other);
  return *this;
}

CKZLBitVector::~CKZLBitVector() { KZLmemFree(m_pWords); }

CKZLBitVector* CKZLBitVector::clone() const {
  auto* copy = new CKZLBitVector(*this);
  if (!copy) vrnk::throwNoMemory();
  return copy;
}

void CKZLBitVector::memberCopy(const CKZLBitVector& other) {
  if (this == &other) return;
  // Allocated before a member changes, so a throw leaves the vector as it was. The old block is
  // not freed here; memberAssign does that.
  uint32_t* words = allocateWords(other.m_nWords);
  if (words) std::memcpy(words, other.m_pWords, size_t(other.m_nWords) * sizeof(uint32_t));
  m_nBits = other.m_nBits;
  m_nWords = other.m_nWords;
  m_pWords = words;
}

void CKZLBitVector::memberAssign(const CKZLBitVector& other) {
  if (this == &other) return;
  uint32_t* old = m_pWords;
  memberCopy(other);
  KZLmemFree(old);
}

uint32_t* CKZLBitVector::checkedWord(uint32_t bit) const {
  if (bit >= m_nBits) vrnk::throwVerification();
  return m_pWords + bit / 32;
}

CKZLBitVector& CKZLBitVector::operator+=(uint32_t bit) {
  *checkedWord(bit) |= 1u << (bit % 32);
  return *this;
}

CKZLBitVector& CKZLBitVector::operator-=(uint32_t bit) {
  *checkedWord(bit) &= ~(1u << (bit % 32));
  return *this;
}

int CKZLBitVector::operator==(uint32_t bit) const {
  return (*checkedWord(bit) >> (bit % 32)) & 1u ? 1 : 0;
}

int CKZLBitVector::operator!=(uint32_t bit) const { return (*this == bit) ? 0 : 1; }

uint32_t CKZLBitVector::firstVal(int value) const {
  for (int w = 0; w < m_nWords; ++w) {
    // The bits equal to value show as ones.
    const uint32_t word = value ? m_pWords[w] : ~m_pWords[w];
    if (!word) continue;
    const uint32_t bit = uint32_t(w) * 32 + uint32_t(__builtin_ctz(word));
    // A hit past the end means no match: if a vector of 40 bits built from ones has them all
    // cleared, firstVal(1) finds bit 40 and returns kNone.
    return bit < m_nBits ? bit : kNone;
  }
  return kNone;
}

void CKZLBitVector::reset() {
  if (m_nWords) std::memset(m_pWords, 0, size_t(m_nWords) * sizeof(uint32_t));
}
