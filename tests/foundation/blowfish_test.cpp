// CKZLBlowfish against OpenSSL's Blowfish. The variant equals the published cipher keyed with the
// 72-byte key whose words are the published initial P words xor the variant's key words (which
// cancels the published P initialisation), with each 32-bit half byte-swapped on the way in and out.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vrnk/kzlblowfish.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Compares CKZLBlowfish with an OpenSSL key schedule built to match it, then checks its key
// handling, copies and buffer limits. keyWords forms 18 words from a key, Reference mixes them
// with these constants into the key given to BF_set_key, and run processes whole blocks in either
// direction. The tests obtain the class's output through encipher, make inputs with sequence and
// compare as hex so that a mismatch is readable.
const uint32_t kPublishedP[18] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0,
    0x082EFA98, 0xEC4E6C89, 0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
    0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9, 0x8979FB1B};

// The variant's key words; `signExtend` false gives the published (unsigned) forming instead.
std::vector<uint32_t> keyWords(const std::string& fullKey, bool signExtend) {
  // Only the first ten characters count. Shorter keys repeat through j: "abc" gives 0x61626361,
  // then 0x62636162.
  std::string key = fullKey.substr(0, 10);
  std::vector<uint32_t> words;
  size_t j = 0;
  for (int i = 0; i < 18; ++i) {
    uint32_t w = 0;
    for (int k = 0; k < 4; ++k) {
      // An empty key yields zero words and must bypass both the indexing and the modulo by its
      // size.
      unsigned char c = key.empty() ? 0 : static_cast<unsigned char>(key[j]);
      // A sign-extended high character overwrites the bytes already gathered in the word. For 61
      // 80 62 63 the word becomes 0x61, 0xFFFFFF80, 0xFFFF8062 and finally 0xFF806263; the
      // unsigned forming gives 0x61806263.
      uint32_t v = signExtend ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))) : c;
      w = (w << 8) | v;
      if (!key.empty()) j = (j + 1) % key.size();
    }
    words.push_back(w);
  }
  return words;
}

struct Reference {
  BF_KEY schedule;
  explicit Reference(const std::string& key, bool signExtend = true) {
    std::vector<uint32_t> w = keyWords(key, signExtend);
    unsigned char k72[72];
    for (int i = 0; i < 18; ++i) {
      uint32_t v = kPublishedP[i] ^ w[i];
      // BF_set_key reads key bytes with the high byte first, so each word is laid out that way; 72
      // bytes fill the 18 words exactly once.
      k72[4 * i] = v >> 24;
      k72[4 * i + 1] = v >> 16;
      k72[4 * i + 2] = v >> 8;
      k72[4 * i + 3] = v;
    }
    BF_set_key(&schedule, sizeof k72, k72);
  }
  // Zero-pads `data` to whole blocks and runs each block through OpenSSL with swapped halves.
  Bytes run(Bytes data, int direction) {
    // Rounds up to a multiple of 8: 9 bytes become 16, 8 stay 8 and 0 stays 0.
    data.resize((data.size() + 7) / 8 * 8, 0);
    for (size_t o = 0; o < data.size(); o += 8) {
      unsigned char in[8], out[8];
      // OpenSSL loads each half with its high byte first. Reversing the bytes within a half, 00 01
      // 02 03 to 03 02 01 00, makes it see the little-endian value.
      for (int h = 0; h < 2; ++h)
        for (int b = 0; b < 4; ++b) in[4 * h + b] = data[o + 4 * h + 3 - b];
      BF_ecb_encrypt(in, out, &schedule, direction);
      for (int h = 0; h < 2; ++h)
        for (int b = 0; b < 4; ++b) data[o + 4 * h + b] = out[4 * h + 3 - b];
    }
    return data;
  }
};

Bytes encipher(const CKZLBlowfish& bf, const Bytes& in) {
  // The 0xEE fill makes bytes that Encipher leaves unwritten show up as a mismatch.
  Bytes out(CKZLBlowfish::EncipherOutLen(static_cast<int>(in.size())), 0xEE);
  EXPECT_EQ(0, bf.Encipher(in.data(), static_cast<int>(in.size()), out.data(), static_cast<int>(out.size())));
  return out;
}

Bytes sequence(size_t n, unsigned char start = 0) {
  Bytes b(n);
  // Wraps modulo 256: from 0 the bytes run 0, 37, 74 and so on, with 259 stored as 3. As 37 is
  // odd, no value repeats within 256 bytes.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(start + i * 37);
  return b;
}

std::string hex(const Bytes& b) {
  std::string s;
  char buf[3];
  // The element type must stay unsigned: a negative char would be widened to eight hex digits and
  // not fit the two-digit buffer.
  for (unsigned char c : b) {
    snprintf(buf, sizeof buf, "%02x", c);
    s += buf;
  }
  return s;
}

}  // namespace

TEST(Blowfish, MatchesOpenSSLOverKeysAndBuffers) {
  // Covers empty, repeated, overlong and high-bit keys. The literal "a\x80" "bc" is split because
  // the hex escape would otherwise take in the b and c.
  const std::string keys[] = {
      "", "a", "abc", "Tz3qmPv8Rx", "0123456789ABCDEF", std::string("\x80", 1), "a\x80" "bc",
      "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5", "k\xe9y\xc3\xa4"};
  const size_t lengths[] = {0, 1, 7, 8, 9, 16, 100};
  for (const std::string& key : keys) {
    CKZLBlowfish bf(key.c_str());
    Reference ref(key);
    for (size_t n : lengths) {
      SCOPED_TRACE("key " + hex(Bytes(key.begin(), key.end())) + ", length " + std::to_string(n));
      Bytes plain = sequence(n, static_cast<unsigned char>(key.size()));
      Bytes cipher = encipher(bf, plain);
      EXPECT_EQ(hex(ref.run(plain, BF_ENCRYPT)), hex(cipher));
      Bytes back = cipher;
      EXPECT_EQ(0, bf.Decipher(back.data(), static_cast<int>(back.size())));
      // Deciphering is compared with OpenSSL separately from the round trip below, which alone
      // would accept two errors that cancel each other.
      EXPECT_EQ(hex(ref.run(cipher, BF_DECRYPT)), hex(back));
      plain.resize(cipher.size(), 0);
      EXPECT_EQ(hex(plain), hex(back));
    }
  }
}

TEST(Blowfish, KnownAnswers) {
  // Fixed answers do not pass through Reference, so they also catch a mistake shared by keyWords
  // and the class.
  EXPECT_EQ("8dc6ce90639a0d13", hex(encipher(CKZLBlowfish(""), Bytes(8, 0))));
  EXPECT_EQ("69fce8a99e99b481", hex(encipher(CKZLBlowfish("abc"), {0, 1, 2, 3, 4, 5, 6, 7})));
}

TEST(Blowfish, BlockFormUsesWordHalves) {
  CKZLBlowfish bf("abc");
  uint32_t block[2] = {0x03020100, 0x07060504};  // bytes 00..07 as little-endian halves
  bf.Encipher(block);
  Bytes viaBuffer = encipher(bf, {0, 1, 2, 3, 4, 5, 6, 7});
  uint32_t expected[2];
  std::memcpy(expected, viaBuffer.data(), 8);  // the test host is little-endian
  EXPECT_EQ(expected[0], block[0]);
  EXPECT_EQ(expected[1], block[1]);
  bf.Decipher(block);
  EXPECT_EQ(0x03020100u, block[0]);
  EXPECT_EQ(0x07060504u, block[1]);
}

TEST(Blowfish, SignExtendedKeyCharactersDifferFromPublishedForming) {
  const std::string key = "a\x80" "bc";
  Bytes plain = sequence(16);
  EXPECT_NE(hex(Reference(key, false).run(plain, BF_ENCRYPT)), hex(encipher(CKZLBlowfish(key.c_str()), plain)));
  // Without high characters both formings agree.
  EXPECT_EQ(hex(Reference("abc", false).run(plain, BF_ENCRYPT)), hex(encipher(CKZLBlowfish("abc"), plain)));
}

TEST(Blowfish, KeyIsCutToTenCharacters) {
  CKZLBlowfish longKey("0123456789ABCDEF"), tenKey("0123456789");
  EXPECT_STREQ("0123456789", longKey.getKey());
  Bytes plain = sequence(24);
  EXPECT_EQ(hex(encipher(tenKey, plain)), hex(encipher(longKey, plain)));
  // Nine characters must give another cipher than ten, which shows that the tenth still counts.
  EXPECT_NE(hex(encipher(CKZLBlowfish("012345678"), plain)), hex(encipher(tenKey, plain)));
  EXPECT_STREQ("", CKZLBlowfish(nullptr).getKey());
}

TEST(Blowfish, SetKeyChangesOnlyTheStoredKey) {
  CKZLBlowfish bf("first");
  Bytes before = encipher(bf, sequence(8));
  // The stored key is cut to ten characters, yet enciphering goes on with the schedule of "first".
  bf.setKey("second-key-long");
  EXPECT_STREQ("second-key", bf.getKey());
  EXPECT_EQ(hex(before), hex(encipher(bf, sequence(8))));
}

TEST(Blowfish, CopiesEncipherAsTheirSource) {
  CKZLBlowfish source("copy me");
  CKZLBlowfish copy(source);
  CKZLBlowfish assigned("other");
  assigned = source;
  Bytes plain = sequence(32);
  EXPECT_EQ(hex(encipher(source, plain)), hex(encipher(copy, plain)));
  EXPECT_EQ(hex(encipher(source, plain)), hex(encipher(assigned, plain)));
  EXPECT_STREQ("copy me", assigned.getKey());
}

TEST(Blowfish, OutputLength) {
  // Negative lengths give -1, and so does INT32_MAX, whose rounding up would overflow an int.
  // INT32_MAX - 7 is already a multiple of 8 and comes back unchanged.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 8}, {8, 8}, {9, 16}, {-1, -1}, {INT32_MAX, -1}, {INT32_MAX - 7, INT32_MAX - 7}};
  for (auto [in, out] : cases) EXPECT_EQ(out, CKZLBlowfish::EncipherOutLen(in)) << in;
}

TEST(Blowfish, BufferEdges) {
  CKZLBlowfish bf("edges");
  // 10 bytes encipher to 16 that decipher to the bytes and six zeros.
  Bytes plain = sequence(10, 1);
  Bytes cipher = encipher(bf, plain);
  ASSERT_EQ(16u, cipher.size());
  bf.Decipher(cipher.data(), 16);
  plain.resize(16, 0);
  EXPECT_EQ(hex(plain), hex(cipher));

  // A trailing part shorter than a block is left as it is.
  Bytes twelve = sequence(12, 3), original = twelve;
  EXPECT_EQ(0, bf.Decipher(twelve.data(), 12));
  EXPECT_NE(hex(Bytes(original.begin(), original.begin() + 8)), hex(Bytes(twelve.begin(), twelve.begin() + 8)));
  EXPECT_EQ(hex(Bytes(original.begin() + 8, original.end())), hex(Bytes(twelve.begin() + 8, twelve.end())));

  // Too small an output is refused untouched; so is a negative length.
  Bytes nine = sequence(9), out(8, 0xAB);
  // Nine bytes need 16 of output, so 8 must be refused before anything is written; the 0xAB fill
  // would reveal a partial write.
  EXPECT_EQ(1, bf.Encipher(nine.data(), 9, out.data(), 8));
  EXPECT_EQ(Bytes(8, 0xAB), out);
  EXPECT_EQ(1, bf.Encipher(nine.data(), -1, out.data(), 8));
  EXPECT_EQ(Bytes(8, 0xAB), out);

  // Enciphering in place gives the same bytes as into a separate buffer.
  Bytes inPlace = sequence(16, 9);
  Bytes separate = encipher(bf, inPlace);
  EXPECT_EQ(0, bf.Encipher(inPlace.data(), 16, inPlace.data(), 16));
  EXPECT_EQ(hex(separate), hex(inPlace));
}
