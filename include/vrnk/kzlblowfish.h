// CKZLBlowfish: the library's symmetric cipher, a Blowfish variant (64-bit blocks, 16 rounds,
// key-dependent S-boxes) used block by block over whole buffers. It protects the stored private-key
// password of the settings and enciphered property files, whose bytes depend on the variant:
// the P-array starts at zero, the key is at most 10 characters, key characters are sign-extended
// when the key words are formed, and the halves of a buffer block are little-endian.
// An object may be used by several threads at once: enciphering does not change it.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"

class VRNK_EXPORT CKZLBlowfish : public virtual CKZLObject {
 public:
  // Longest key in force; longer keys act as their first kMaxKeyLength characters.
  static constexpr int kMaxKeyLength = 10;
  static constexpr int kBlockSize = 8;

  // Stores the key (null counts as empty) and runs the key schedule.
  explicit CKZLBlowfish(const char* key);
  CKZLBlowfish(const CKZLBlowfish& other);
  CKZLBlowfish& operator=(const CKZLBlowfish& other);
  // Wipes the subkeys and the key.
  ~CKZLBlowfish() override;

  // Stores the first kMaxKeyLength characters of `key`. The key schedule is not run again: the
  // subkeys stay those of the key given to the constructor.
  void setKey(const char* key);
  const char* getKey() const { return m_key; }

  // One block in place: block[0] is the left half, block[1] the right half.
  void Encipher(uint32_t* block) const;
  void Decipher(uint32_t* block) const;

  // Enciphers `length` bytes, zero-padded to EncipherOutLen(length), into `output`, each 8-byte
  // block on its own. Returns 1 and writes nothing when `outputSize` is too small or `length` is
  // negative, else 0. `output` may be `input`.
  int Encipher(const unsigned char* input, int length, unsigned char* output, int outputSize) const;
  // Deciphers the whole blocks of `data` in place; the last length % 8 bytes stay as they are.
  // Returns 0.
  int Decipher(unsigned char* data, int length) const;

  // `length` rounded up to a multiple of 8; -1 when that does not fit an int or length < 0.
  static int EncipherOutLen(int length);

 private:
  void init();
  uint32_t F(uint32_t x) const {
    return ((m_S[0][x >> 24] + m_S[1][(x >> 16) & 0xFF]) ^ m_S[2][(x >> 8) & 0xFF]) + m_S[3][x & 0xFF];
  }

  uint32_t m_S[4][256];
  uint32_t m_P[18];
  char m_key[kMaxKeyLength + 1];
};
