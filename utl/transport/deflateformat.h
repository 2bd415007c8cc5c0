// The constants of the raw DEFLATE format that the compressor and the expander share: window and
// match limits, the length and distance code bases with their extra bits, and the order in which
// a dynamic block lists the code-length code.
#pragma once

#include <cstdint>

namespace vrnk::deflate {

constexpr uint32_t kWindowSize = 32768;
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;

constexpr int kLiteralLengthCodes = 286;  // codes a block may use; 286 and 287 are invalid
constexpr int kDistanceCodes = 30;        // likewise 30 and 31
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlock = 256;
constexpr int kFirstLengthCode = 257;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;

// Block types of the 2-bit field after the final bit.
constexpr uint32_t kStoredBlock = 0;
constexpr uint32_t kFixedBlock = 1;
constexpr uint32_t kDynamicBlock = 2;

// Mode flags of one engine call.
constexpr int kModeFinish = 0x80;
constexpr int kModeNoSplit = 0x40;  // compressor: blocks end only when full or at the end of input
constexpr int kModeHeader = 0x20;   // the stream starts with the 16-bit value kStreamHeader
constexpr uint32_t kStreamHeader = 0xEC00;
constexpr uint32_t kHeaderMaxDistance = 5120;

inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr uint8_t kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// Code lengths of the fixed literal/length code (288 symbols) and of the fixed distance code.
constexpr uint8_t fixedLiteralLength(int symbol) {
  return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
constexpr uint8_t kFixedDistanceLength = 5;

// The `bits` low bits of `code` in reverse order: codes are sent most significant bit first while
// the bit stream is packed least significant bit first.
constexpr uint32_t reverseBits(uint32_t code, int bits) {
  uint32_t reversed = 0;
  for (int i = 0; i < bits; ++i) {
    reversed = (reversed << 1) | (code & 1);
    code >>= 1;
  }
  return reversed;
}

// Each byte value with its bits in reverse order.
struct ReversedBytes {
  uint8_t value[256];
};
constexpr ReversedBytes makeReversedBytes() {
  ReversedBytes t{};
  for (uint32_t b = 0; b < 256; ++b) t.value[b] = uint8_t(reverseBits(b, 8));
  return t;
}
inline constexpr ReversedBytes kReversedBytes = makeReversedBytes();

// reverseBits for codes of at most 16 bits, a byte at a time: a canonical code as it stands in
// the bit stream.
inline uint32_t reversedCode(uint32_t code, uint32_t bits) {
  const uint32_t r =
      uint32_t(kReversedBytes.value[code & 0xFF]) << 8 | kReversedBytes.value[(code >> 8) & 0xFF];
  return r >> (16 - bits);
}

}  // namespace vrnk::deflate
