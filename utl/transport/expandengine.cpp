// The DEFLATE expander engine. One call runs one ExpandPass: a fast loop decodes whole symbols
// while plenty of input and output room remain, and a careful step-by-step decoder handles the
// rest, stopping at any point where input runs out or the output is full.
#include "expandengine.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// The fast loop is built a second time for processors with BMI2, chosen when it runs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VRNK_EXPAND_BMI2 1
#else
#define VRNK_EXPAND_BMI2 0
#endif

#include "blockcopy.h"

namespace vrnk::deflate {

namespace {

// A table entry: bits 0-7 the bits it consumes (the code, or its part below the direct table,
// with the extra bits that follow it; for a link the direct table's bits; at most 28), bits 8-11
// the code's own bits without the extra bits (for a link the index bits of its sub-table; for a
// literal and a length see below), bits 14-15 the kind, bits 16-30 the value (base length or
// distance, code-length symbol, literal or sub-table offset), and bit 31 set for a literal. The
// commonest tests are then a sign test and one of two bits; the low byte is the consume count as
// it is, for the shift of the bit buffer and the mask of the extra bits, and bits 8-13 the shift
// of the extra bits down. An invalid entry without a consume count is code space no code
// reaches; one with a count is a symbol that has a code but may not occur.
//
// In a literal and a distance bits 8-15 hold the bits of the literal/length direct table, and in
// a length those of the distance direct table: the low two bytes say where the index of the next
// code lies in the bit buffer and how long it is. A length's code bits then go to bits 27-30,
// above its base; a distance holds its code (whose base a table gives) in bits 16-20 and its code
// bits in bits 21-24.
constexpr uint32_t kKindMask = 3u << 14 | 1u << 31;
constexpr uint32_t kValue = 0;  // a length, distance or code-length symbol
constexpr uint32_t kEnd = 1u << 14;
constexpr uint32_t kLink = 2u << 14;
constexpr uint32_t kInvalid = 3u << 14;
constexpr uint32_t kSpecial = 3u << 14;  // the kinds the fast loop leaves its common path for
constexpr uint32_t kLiteral = 1u << 31;
// Where a length and a distance entry keep their code's own bits (see above).
constexpr uint32_t kLengthCodeShift = 27;
constexpr uint32_t kDistanceCodeShift = 21;

// The entry of a symbol before its code is known: its consume field holds the extra bits alone.
constexpr uint32_t makeSymbol(uint32_t kind, uint32_t extra, uint32_t value) {
  return extra | kind | value << 16;
}
enum class Alphabet { kLiteralLength, kDistance, kCodeLength };

// Adds a code of `bits` bits to the entry of a symbol of `alphabet`.
constexpr uint32_t withCode(uint32_t symbol, uint32_t bits, Alphabet alphabet) {
  if (int32_t(symbol) < 0) return symbol + bits + (kLiteralRootBits << 8);
  if ((symbol & kKindMask) == kValue) {
    if (alphabet == Alphabet::kLiteralLength)
      return symbol + bits + (kDistanceRootBits << 8) + (bits << kLengthCodeShift);
    if (alphabet == Alphabet::kDistance)
      return symbol + bits + (kLiteralRootBits << 8) + (bits << kDistanceCodeShift);
  }
  return symbol + bits + (bits << 8);
}
constexpr uint32_t makeLink(uint32_t rootBits, uint32_t indexBits, uint32_t offset) {
  return rootBits | kLink | indexBits << 8 | offset << 16;
}
inline uint32_t consumeOf(uint32_t e) { return uint8_t(e); }
inline uint32_t kindOf(uint32_t e) { return e & kKindMask; }
inline bool isLiteral(uint32_t e) { return int32_t(e) < 0; }
inline uint32_t codeBitsOf(uint32_t e) { return (e >> 8) & 0xF; }
inline uint32_t valueOf(uint32_t e) { return (e >> 16) & 0x7FFF; }
inline uint64_t lowBits(uint64_t bits, uint32_t n) { return bits & ((uint64_t(1) << n) - 1); }
// The extra bits of an entry from the bit buffer as it was before the entry was consumed. Bits
// 12-13 of an entry are zero, so the shift needs no mask of its own.
inline uint32_t extraOf(uint32_t e, uint64_t bits) {
  return uint32_t(lowBits(bits, uint8_t(e)) >> ((e >> 8) & 63));
}
// The same for an entry of the literal/length table (nought but for a length) and of the distance
// table.
inline uint32_t lengthExtraOf(uint32_t e, uint64_t bits) {
  return uint32_t(lowBits(bits, uint8_t(e)) >> (e >> kLengthCodeShift));
}
inline uint32_t distanceExtraOf(uint32_t e, uint64_t bits) {
  return uint32_t(lowBits(bits, uint8_t(e)) >> (e >> kDistanceCodeShift));
}
inline uint32_t extraOf(uint32_t e, uint64_t bits, Alphabet alphabet) {
  switch (alphabet) {
    case Alphabet::kLiteralLength:
      return lengthExtraOf(e, bits);
    case Alphabet::kDistance:
      return distanceExtraOf(e, bits);
    case Alphabet::kCodeLength:
      break;
  }
  return extraOf(e, bits);
}
// The base of a distance entry.
inline uint32_t distanceBaseOf(uint32_t e) { return kDistanceBase[(e >> 16) & 31]; }
// The base of a length entry, below its code bits.
inline uint32_t lengthBaseOf(uint32_t e) { return (e >> 16) & 0x1FF; }
// The same for the fast loop, of a length entry (kLength) or a distance entry; with BMI2 the mask
// is one instruction, which takes its bit count from the entry's low byte as it is.
template <bool kBmi2, bool kLength>
inline uint32_t fastExtraOf(uint32_t e, uint64_t bits) {
  const uint32_t shift = e >> (kLength ? kLengthCodeShift : kDistanceCodeShift);
#if VRNK_EXPAND_BMI2
  if constexpr (kBmi2) {
    uint64_t low;
    asm("bzhi %q2, %1, %0" : "=r"(low) : "r"(bits), "r"(e));
    return uint32_t(low >> shift);
  }
#endif
  return uint32_t(lowBits(bits, uint8_t(e)) >> shift);
}
// The direct-table index of the code after a literal entry's: with BMI2 one instruction, which
// takes the start and length of the field from the entry's low two bytes as they are.
template <bool kBmi2, uint32_t kRootBits = kLiteralRootBits>
inline uint32_t indexAfter(uint32_t literal, uint64_t bits) {
#if VRNK_EXPAND_BMI2
  if constexpr (kBmi2) {
    uint64_t index;
    asm("bextr %q2, %1, %0" : "=r"(index) : "r"(bits), "r"(literal));
    return uint32_t(index);
  }
#endif
  return uint32_t(bits >> uint8_t(literal)) & ((1u << kRootBits) - 1);
}

constexpr uint8_t kRepeatExtra[3] = {2, 3, 7};  // code-length symbols 16, 17, 18
// The shortest run of each code-length symbol: a length stands once for itself.
constexpr uint8_t kRunBase[kCodeLengthCodes] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                1, 1, 1, 1, 1, 1, 3, 3, 11};

// Output room the fast loop needs: four literals. A copy that may overshoot needs kCopySlack
// bytes more than its length; one that does not fit at all is left to the careful decoder.
constexpr ptrdiff_t kFastOutputRoom = 4;
constexpr ptrdiff_t kCopySlack = 64;
// Input the fast loop keeps: two 8-byte refills in one round, the first taking at most 7 bytes.
constexpr ptrdiff_t kFastInputRoom = 16;

// The entries of every symbol of an alphabet, without their codes.
struct SymbolEntries {
  uint32_t literalLength[288];
  uint32_t distance[32];
  uint32_t codeLength[kCodeLengthCodes];
};
constexpr SymbolEntries makeSymbolEntries() {
  SymbolEntries t{};
  for (uint32_t s = 0; s < 288; ++s) {
    if (s < 256) {
      t.literalLength[s] = makeSymbol(kLiteral, 0, s);
    } else if (s == uint32_t(kEndOfBlock)) {
      t.literalLength[s] = makeSymbol(kEnd, 0, 0);
    } else if (s < uint32_t(kLiteralLengthCodes)) {
      const uint32_t code = s - kFirstLengthCode;
      t.literalLength[s] = makeSymbol(kValue, kLengthExtra[code], kLengthBase[code]);
    } else {
      // 286 and 287 take code space but never decode; their length tells when they are seen.
      t.literalLength[s] = kInvalid;
    }
  }
  for (uint32_t s = 0; s < 32; ++s)  // 30 and 31 likewise
    t.distance[s] =
        s < uint32_t(kDistanceCodes) ? makeSymbol(kValue, kDistanceExtra[s], s) : kInvalid;
  for (uint32_t s = 0; s < uint32_t(kCodeLengthCodes); ++s)
    t.codeLength[s] = makeSymbol(kValue, s >= 16 ? kRepeatExtra[s - 16] : 0, s);
  return t;
}
constexpr SymbolEntries kSymbolEntries = makeSymbolEntries();

const uint32_t* entriesOf(Alphabet alphabet) {
  switch (alphabet) {
    case Alphabet::kLiteralLength:
      return kSymbolEntries.literalLength;
    case Alphabet::kDistance:
      return kSymbolEntries.distance;
    case Alphabet::kCodeLength:
      break;
  }
  return kSymbolEntries.codeLength;
}

uint32_t rootBitsOf(Alphabet alphabet) {
  switch (alphabet) {
    case Alphabet::kLiteralLength:
      return kLiteralRootBits;
    case Alphabet::kDistance:
      return kDistanceRootBits;
    case Alphabet::kCodeLength:
      break;
  }
  return kCodeLengthRootBits;
}

// Builds the decoding table of `count` code lengths into `table` (`capacity` entries): a direct
// table of 2^root entries, and a sub-table for each root prefix of longer codes, sized by the code
// space under it. Returns false for an over-subscribed set of lengths and for an incomplete one
// with more than one code; entries no code reaches stay invalid.
//
// Codes are placed in canonical order (by length, then symbol). The direct table grows by
// doubling: once every code of up to n bits is in its first 2^n entries, copying them behind
// themselves makes them right for n + 1 bits, and the codes of n + 1 bits go into the gaps.
bool buildTable(const uint8_t* lengths, uint32_t count, Alphabet alphabet, uint32_t* table,
                uint32_t capacity) {
  const uint32_t root = rootBitsOf(alphabet);
  const uint32_t rootSize = 1u << root;
  // The symbols in four parts, counted and sorted side by side, so that a run of equal lengths
  // does not make each step wait on the counter the step before wrote.
  const uint32_t quarter = count / 4;
  const uint8_t* const part0 = lengths;
  const uint8_t* const part1 = part0 + quarter;
  const uint8_t* const part2 = part1 + quarter;
  const uint8_t* const part3 = part2 + quarter;  // and the rest
  const uint32_t last = count - 3 * quarter;
  uint32_t count0[kMaxCodeBits + 1] = {}, count1[kMaxCodeBits + 1] = {},
                                 count2[kMaxCodeBits + 1] = {}, count3[kMaxCodeBits + 1] = {};
  for (uint32_t i = 0; i < quarter; ++i) {
    count0[part0[i]]++;
    count1[part1[i]]++;
    count2[part2[i]]++;
    count3[part3[i]]++;
  }
  for (uint32_t i = quarter; i < last; ++i) count3[part3[i]]++;
  uint32_t perLength[kMaxCodeBits + 1];
  for (int bits = 0; bits <= kMaxCodeBits; ++bits)
    perLength[bits] = count0[bits] + count1[bits] + count2[bits] + count3[bits];
  int32_t left = 1;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = (left << 1) - int32_t(perLength[bits]);
    if (left < 0) return false;
  }
  const uint32_t codes = count - perLength[0];
  if (left > 0 && codes > 1) return false;
  const uint32_t* const entries = entriesOf(alphabet);

  if (left > 0) {
    // No code, or a single one, whose code is all zeros; the rest of the code space is invalid.
    std::fill(table, table + rootSize, kInvalid);
    if (codes == 0) return true;
    const uint32_t s =
        uint32_t(std::find_if(lengths, lengths + count, [](uint8_t l) { return l; }) - lengths);
    const uint32_t len = lengths[s];
    if (len <= root) {
      for (uint32_t i = 0; i < rootSize; i += 1u << len)
        table[i] = withCode(entries[s], len, alphabet);
    } else {
      const uint32_t indexBits = len - root;
      if (rootSize + (1u << indexBits) > capacity) return false;
      table[0] = makeLink(root, indexBits, rootSize);
      std::fill(table + rootSize, table + rootSize + (1u << indexBits), kInvalid);
      table[rootSize] = withCode(entries[s], indexBits, alphabet);
    }
    return true;
  }

  // Symbols sorted by code length, then by symbol, and the unused ones (length 0) after them.
  uint16_t sorted[288 + 32];
  uint32_t next0[kMaxCodeBits + 1], next1[kMaxCodeBits + 1], next2[kMaxCodeBits + 1],
      next3[kMaxCodeBits + 1];  // where each part's next symbol of each length goes
  uint32_t at = 0;
  for (int bits = 1; bits <= kMaxCodeBits + 1; ++bits) {
    const int b = bits & kMaxCodeBits;  // length 0 last
    next0[b] = at;
    next1[b] = at += count0[b];
    next2[b] = at += count1[b];
    next3[b] = at += count2[b];
    at += count3[b];
  }
  for (uint32_t i = 0; i < quarter; ++i) {
    sorted[next0[part0[i]]++] = uint16_t(i);
    sorted[next1[part1[i]]++] = uint16_t(quarter + i);
    sorted[next2[part2[i]]++] = uint16_t(2 * quarter + i);
    sorted[next3[part3[i]]++] = uint16_t(3 * quarter + i);
  }
  for (uint32_t i = quarter; i < last; ++i) sorted[next3[part3[i]]++] = uint16_t(3 * quarter + i);

  // Canonical codes count up within a length and double from one length to the next; each is
  // reversed on its own, so that no code waits on the one before.
  uint32_t k = 0;      // next symbol of `sorted`
  uint32_t canon = 0;  // its canonical code
  table[0] = kInvalid;
  uint32_t size = 1;
  for (uint32_t len = 1; len <= root; ++len, canon <<= 1) {
    std::memcpy(table + size, table, size * sizeof(uint32_t));
    size <<= 1;
    for (uint32_t n = perLength[len]; n; --n)
      table[reversedCode(canon++, len)] = withCode(entries[sorted[k++]], len, alphabet);
  }
  if (k == codes) return true;

  // The longer codes. The codes under one root prefix follow each other in canonical order; the
  // first of them tells the sub-table's size: the code space of the prefix, filled by the codes
  // still to come, length by length, until it is full.
  uint32_t remaining[kMaxCodeBits + 1];
  std::copy(perLength, perLength + kMaxCodeBits + 1, remaining);
  uint32_t used = rootSize;
  uint32_t prefix = rootSize;  // none yet
  uint32_t* sub = nullptr;
  uint32_t subSize = 0;
  for (uint32_t len = root + 1; len <= uint32_t(kMaxCodeBits); ++len, canon <<= 1) {
    for (; remaining[len]; --remaining[len]) {
      const uint32_t code = reversedCode(canon++, len);
      if ((code & (rootSize - 1)) != prefix) {
        prefix = code & (rootSize - 1);
        uint32_t indexBits = len - root;
        int32_t space = int32_t(1u << indexBits) - int32_t(remaining[len]);
        while (space > 0) {
          if (root + indexBits >= uint32_t(kMaxCodeBits)) return false;  // not for complete sets
          ++indexBits;
          space = 2 * space - int32_t(remaining[root + indexBits]);
        }
        subSize = 1u << indexBits;
        if (used + subSize > capacity) return false;  // beyond what any complete set needs
        table[prefix] = makeLink(root, indexBits, used);
        sub = table + used;
        used += subSize;
      }
      const uint32_t e = withCode(entries[sorted[k++]], len - root, alphabet);
      for (uint32_t i = code >> root; i < subSize; i += 1u << (len - root)) sub[i] = e;
    }
  }
  return true;
}

static_assert(std::endian::native == std::endian::little,
              "the bit buffer loads little-endian words");

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline void copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t piece[16];
  std::memcpy(piece, src, 16);
  std::memcpy(dst, piece, 16);
}

// Copies n bytes forward from src to dst, where the regions may overlap with src before dst
// (a copy shorter than its distance repeats the bytes it has written).
inline void copyForward(uint8_t* dst, const uint8_t* src, uint32_t n) {
  if (uint32_t(dst - src) >= n) {
    std::memcpy(dst, src, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// A copy whose distance d is below 8 repeats the d bytes before it. Multiplying them by
// multiplier[d] lays copies of them side by side in a word, and a store of that word is right at
// every multiple of d, so the stores move on by step[d], the largest multiple of d a word holds.
// One load and no reads of the bytes the copy writes, which would wait for their stores.
struct RepeatWords {
  uint64_t multiplier[8];
  uint8_t step[8];
};
constexpr RepeatWords makeRepeatWords() {
  RepeatWords t{};
  for (uint32_t d = 1; d < 8; ++d) {
    for (uint32_t at = 0; at < 64; at += 8 * d) t.multiplier[d] |= uint64_t(1) << at;
    t.step[d] = uint8_t(8 / d * d);
  }
  return t;
}
constexpr RepeatWords kRepeat = makeRepeatWords();

// Whether copies longer than 16 bytes are rare in a block, judged by the code lengths of its
// length symbols (a code of n bits stands for a share of 2^-n of them): the fast loop then copies
// the first 16 bytes alone and tests for more, where otherwise it copies 64 bytes at once, and the
// test is taken or not in step with the data. Counted from the first symbol for more than 16.
constexpr uint32_t kFirstLongCopyCode = 268;
static_assert(kLengthBase[kFirstLongCopyCode - kFirstLengthCode] == 17 &&
              kLengthBase[kFirstLongCopyCode - 1 - kFirstLengthCode] +
                      (1u << kLengthExtra[kFirstLongCopyCode - 1 - kFirstLengthCode]) - 1 ==
                  16);
bool shortCopiesOf(const uint8_t* lengths, uint32_t count) {
  uint32_t all = 0, longer = 0;
  for (uint32_t s = kFirstLengthCode; s < count; ++s) {
    const uint32_t share = lengths[s] ? 1u << (kMaxCodeBits - lengths[s]) : 0;
    all += share;
    if (s >= kFirstLongCopyCode) longer += share;
  }
  return longer * 10 < all;
}

// Set by usePlainFastLoop.
std::atomic<bool> plainFastLoop{false};

}  // namespace

// ---- One call --------------------------------------------------------------------------------

// Hidden, so that calls between its members stay direct and can be inlined.
class __attribute__((visibility("hidden"))) ExpandPass {
 public:
  ExpandPass(ExpandEngine& engine, const uint8_t* input, uint32_t length, uint8_t* output,
             uint32_t outputSize, int mode)
      : e_(engine),
        literalTable_(engine.tables_),
        distanceTable_(engine.tables_ + kLiteralTableSize),
        codeLengthTable_(engine.tables_ + kLiteralTableSize + kDistanceTableSize),
        inStart_(input),
        in_(input),
        inEnd_(input + length),
        outStart_(output),
        out_(output),
        outEnd_(output + outputSize),
        mode_(mode),
        bits_(engine.bits_),
        bitCount_(engine.bitCount_) {}

  ExpandResult run() {
    if (e_.step_ == Step::kStreamDone) e_.step_ = Step::kStreamStart;
    const ExpandStatus status = decode();
    if (status == ExpandStatus::kStreamEnd || status == ExpandStatus::kOutputFull) {
      if (status == ExpandStatus::kStreamEnd) dropBits(bitCount_ & 7);
      // Whole bytes read ahead of what was decoded are not taken.
      const uint32_t unread = std::min<uint32_t>(bitCount_ >> 3, uint32_t(in_ - inStart_));
      in_ -= unread;
      bitCount_ -= 8 * unread;
      if (status == ExpandStatus::kStreamEnd) bitCount_ = 0;
      bits_ = lowBits(bits_, bitCount_);
    }
    bits_ = lowBits(bits_, bitCount_);
    const uint32_t produced = uint32_t(out_ - outStart_);
    if (status != ExpandStatus::kDataError) keepHistory(produced);
    e_.bits_ = bits_;
    e_.bitCount_ = bitCount_;
    return {status, uint32_t(in_ - inStart_), produced};
  }

 private:
  using Step = ExpandEngine::Step;
  enum class Lookup { kFound, kMoreInput, kInvalid };
  enum class Fast { kSlow, kEndOfBlock, kError };

  bool pull() {
    if (in_ == inEnd_) return false;
    bits_ |= uint64_t(*in_++) << bitCount_;
    bitCount_ += 8;
    return true;
  }
  bool need(uint32_t n) {
    while (bitCount_ < n)
      if (!pull()) return false;
    return true;
  }
  uint32_t take(uint32_t n) {
    const uint32_t v = uint32_t(lowBits(bits_, n));
    dropBits(n);
    return v;
  }
  void dropBits(uint32_t n) {
    bits_ >>= n;
    bitCount_ -= n;
  }

  // While the input holds a whole word, refills the bit buffer to 56 or more bits at once; the
  // bits above the count are then the input's next bits, which a later pull ORs in unchanged.
  void refillWord() {
    if (inEnd_ - in_ < 8) return;
    bits_ |= load64(in_) << bitCount_;
    in_ += (63 - bitCount_) >> 3;
    bitCount_ |= 56;
  }

  // Finds the table entry of the next code, pulling input until the code and the extra bits that
  // follow it are in the bit buffer; then takes them. `extra` receives the value of the extra bits.
  Lookup decodeSymbol(const uint32_t* table, Alphabet alphabet, uint32_t& entry, uint32_t& extra) {
    const uint32_t root = rootBitsOf(alphabet);
    if (bitCount_ < 32) refillWord();
    for (;;) {
      const uint32_t e = table[lowBits(bits_, root)];
      if (kindOf(e) == kLink) {
        if (bitCount_ >= root) {
          const uint32_t indexBits = codeBitsOf(e);
          const uint32_t s = table[valueOf(e) + lowBits(bits_ >> root, indexBits)];
          if (kindOf(s) != kInvalid) {
            if (bitCount_ >= root + consumeOf(s)) {
              dropBits(root);
              entry = s;
              extra = extraOf(s, bits_, alphabet);
              dropBits(consumeOf(s));
              return Lookup::kFound;
            }
          } else if (bitCount_ >= root + (consumeOf(s) ? consumeOf(s) : indexBits)) {
            return Lookup::kInvalid;
          }
        }
      } else if (kindOf(e) == kInvalid) {
        // An invalid symbol is certain once its code is in; a gap in the code space once the
        // direct table's bits are.
        if (bitCount_ >= (consumeOf(e) ? consumeOf(e) : root)) return Lookup::kInvalid;
      } else if (bitCount_ >= consumeOf(e)) {
        entry = e;
        extra = extraOf(e, bits_, alphabet);
        dropBits(consumeOf(e));
        return Lookup::kFound;
      }
      if (!pull()) return Lookup::kMoreInput;
    }
  }

  // Copies `length` bytes from `distance` back, which may reach into the history kept from earlier
  // calls. Requires: distance <= produced + history; room for length bytes (exact, no overshoot).
  void copyMatch(uint32_t distance, uint32_t length) {
    const uint32_t produced = uint32_t(out_ - outStart_);
    if (distance <= produced) {
      copyForward(out_, out_ - distance, length);
    } else {
      const uint32_t back = distance - produced;  // bytes before the end of the kept history
      const uint32_t fromWindow = std::min(back, length);
      const uint32_t index = (e_.windowNext_ - back) & kWindowMask;
      const uint32_t first = std::min(fromWindow, kWindowSize - index);
      std::memcpy(out_, e_.window_ + index, first);
      std::memcpy(out_ + first, e_.window_, fromWindow - first);
      if (length > fromWindow) copyForward(out_ + fromWindow, outStart_, length - fromWindow);
    }
    out_ += length;
  }

  // Decodes whole symbols while at least kFastInputRoom input bytes and kFastOutputRoom output
  // bytes remain. Each round refills the bit buffer to 56 or more bits, enough for four literals
  // from the direct table, or for the longest copy: a 15-bit length code with 5 extra bits and a
  // 15-bit distance code with 13. The bits above the count are the input's next bits, or zeros once
  // consumed bits shifted them down; either way a refill ORs in the same bytes again.
  Fast fastSymbols() {
#if VRNK_EXPAND_BMI2
    static const bool hasBmi2 = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    if (hasBmi2 && !plainFastLoop.load(std::memory_order_relaxed)) return fastSymbolsBmi2();
#endif
    return fastLoop<false>();
  }

#if VRNK_EXPAND_BMI2
  // The same loop where the processor has BMI1 and BMI2, which take a field of bits, mask and
  // shift by a register in one instruction each.
  __attribute__((target("bmi,bmi2"))) Fast fastSymbolsBmi2() { return fastLoop<true>(); }
#endif

  template <bool kBmi2>
  __attribute__((always_inline)) Fast fastLoop() {
    const uint32_t* const lit = literalTable_;
    // The distance table follows at a fixed offset: one register less.
    const uint32_t* const dist = lit + kLiteralTableSize;
    constexpr uint32_t kLiteralMask = (1u << kLiteralRootBits) - 1;
    uint64_t bits = bits_;
    // The bit count in the low 6 bits. Whole entries are subtracted from it, their consume count
    // at the bottom, so the bits above are left over and only the low 6 bits are ever read.
    uint32_t count = bitCount_;
    const uint8_t* in = in_;
    uint8_t* out = out_;
    const uint32_t history = e_.history_;
    const bool shortCopies = e_.shortCopies_;
    // Locals, since every byte written could alias the members as far as the compiler knows.
    const uint8_t* const inLimit = inEnd_ - kFastInputRoom;
    uint8_t* const outStart = outStart_;
    uint8_t* const outEnd = outEnd_;
    uint8_t* const outLimit = outEnd_ - kFastOutputRoom;
    Fast result = Fast::kSlow;
    // Refills to 56 or more bits; reads 8 bytes, takes the whole ones that fit.
    auto refill = [&] {
      bits |= load64(in) << (count & 63);
      in += 7 - ((count >> 3) & 7);
      count |= 56;
    };
    auto consume = [&](uint32_t e) {
      bits >>= consumeOf(e);
      count -= e;
    };
    // Writes a literal and takes the entry of the next code.
    auto literal = [&](uint32_t& e) {
      const uint32_t next = indexAfter<kBmi2>(e, bits);
      consume(e);
      *out++ = uint8_t(valueOf(e));
      e = lit[next];
    };
    // A link consumes the direct table's bits and yields the entry of its sub-table.
    auto follow = [&](const uint32_t* table, uint32_t e) {
      consume(e);
      return table[valueOf(e) + lowBits(bits, codeBitsOf(e))];
    };
    // Each round starts with 56 or more bits and the entry of the next code already looked up.
    // After a refill all 64 bits of the buffer are input, and a round consumes at most 48 of them,
    // so the next code's 11 bits are there to look up before the round's refill.
    refill();
    uint32_t e = lit[bits & kLiteralMask];
    for (;;) {
      if (isLiteral(e)) {
        // Up to four literals per round: a direct entry takes at most 11 bits, so 20 of the 64
        // bits are left to look up the next code.
        literal(e);
        if (isLiteral(e)) {
          literal(e);
          if (isLiteral(e)) {
            literal(e);
            if (isLiteral(e)) {
              literal(e);
            }
          }
        }
        if (in > inLimit || out > outLimit) break;
        refill();
        continue;
      }
      if (e & kSpecial) [[unlikely]] {  // lengths first: they are the common case here
        if (kindOf(e) == kLink) {
          e = follow(lit, e);
          if (isLiteral(e)) {
            literal(e);
            if (in > inLimit || out > outLimit) break;
            refill();
            continue;
          }
        }
        if (e & kSpecial) {
          if (kindOf(e) == kEnd) {
            consume(e);
            result = Fast::kEndOfBlock;
          } else {
            result = Fast::kError;
          }
          break;
        }
      }
      uint64_t before = bits;
      const uint32_t index = indexAfter<kBmi2, kDistanceRootBits>(e, bits);
      consume(e);
      uint32_t d = dist[index];
      const uint32_t length = lengthBaseOf(e) + fastExtraOf<kBmi2, true>(e, before);
      if (d & kSpecial) [[unlikely]] {
        if (kindOf(d) == kLink) d = follow(dist, d);
        if (d & kSpecial) {
          result = Fast::kError;
          break;
        }
      }
      before = bits;
      // The next round's entry and bits first, so that they need not wait for the copy. The
      // round began at most 7 bytes past inLimit, so this refill stays inside the input.
      e = lit[indexAfter<kBmi2>(d, bits)];
      consume(d);
      refill();
      const uint32_t distance = distanceBaseOf(d) + fastExtraOf<kBmi2, false>(d, before);

      if (distance <= uint32_t(out - outStart) && outEnd - out >= ptrdiff_t(length) + kCopySlack)
          [[likely]] {
        // Copies that may write up to 63 bytes past the copy's end, inside the output.
        const uint8_t* src = out - distance;
        uint8_t* const stop = out + length;
        if (distance >= 16) {
          // 16-byte pieces, each reading only bytes already written; the first four at once
          // where most copies are no longer.
          copy16(out, src);
          if (!shortCopies || length > 16) {  // see shortCopiesOf
            copy16(out + 16, src + 16);
            copy16(out + 32, src + 32);
            copy16(out + 48, src + 48);
            if (length > 64) {
              uint8_t* o = out + 64;
              src += 64;
              do {
                copy16(o, src);
                o += 16;
                src += 16;
              } while (o < stop);
            }
          }
        } else if (distance >= 8) {
          // Words, each reading only bytes already written.
          uint8_t* o = out;
          do {
            store64(o, load64(src));
            o += 8;
            src += 8;
          } while (o < stop);
        } else {
          // A short period, repeated in a word (see kRepeat).
          const uint64_t v = distance == 1 ? *src : lowBits(load64(src), 8 * distance);
          const uint64_t word = v * kRepeat.multiplier[distance];
          const uint32_t step = kRepeat.step[distance];
          uint8_t* o = out;
          do {
            store64(o, word);
            o += step;
          } while (o < stop);
        }
        out = stop;
        if (in > inLimit || out > outLimit) break;
        continue;
      }
      if (distance > uint32_t(out - outStart) + history) {
        result = Fast::kError;
        break;
      }
      if (outEnd - out < ptrdiff_t(length)) {
        // Near the end of the output: the careful decoder copies what fits and stops.
        e_.copyLength_ = length;
        e_.copyDistance_ = distance;
        e_.step_ = Step::kCopy;
        break;
      }
      out_ = out;
      copyMatch(distance, length);
      out = out_;
      if (in > inLimit || out > outLimit) break;
    }
    // Bytes loaded beyond the bit count go back to the input.
    count &= 63;
    const uint32_t unread = std::min<uint32_t>(count >> 3, uint32_t(in - inStart_));
    in -= unread;
    count -= 8 * unread;
    bits_ = lowBits(bits, count);
    bitCount_ = count;
    in_ = in;
    out_ = out;
    return result;
  }

  // Decodes code lengths of a dynamic block header while the input holds whole words, in locals
  // (every length written could alias the members as far as the compiler knows). A code-length
  // code takes at most 14 bits with its extra bits, so a refill to 56 bits serves four. Every
  // symbol is handled alike, as a run of one value (a length is a run of one), so that their mix
  // costs no guesses. Returns false for a malformed sequence; the careful decoder does what is
  // left.
  bool fastCodeLengths(uint32_t total) {
    const uint32_t* const table = codeLengthTable_;
    uint8_t* const lengths = e_.lengths_;
    uint64_t bits = bits_;
    uint32_t count = bitCount_;
    const uint8_t* in = in_;
    const uint8_t* const inEnd = inEnd_;
    uint32_t read = e_.lengthsRead_;
    uint32_t previous = read ? lengths[read - 1] : 0;
    bool ok = true;
    while (read < total && inEnd - in >= 8) {
      bits |= load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
      for (int k = 0; k < 4 && read < total; ++k) {  // 4 times 14 bits: one refill serves four
        const uint32_t entry = table[bits & ((1u << kCodeLengthRootBits) - 1)];
        if (kindOf(entry) != kValue) {
          ok = false;  // a gap in an incomplete code
          break;
        }
        const uint32_t symbol = valueOf(entry);
        const uint32_t repeat = kRunBase[symbol] + extraOf(entry, bits);
        bits >>= consumeOf(entry);
        count -= consumeOf(entry);
        uint32_t value = symbol < 16 ? symbol : 0;
        if (symbol == 16) value = previous;
        if ((symbol == 16 && read == 0) || read + repeat > total) {
          ok = false;  // nothing to repeat, or a run past the last length
          break;
        }
        // Whole words, the last reaching up to 15 bytes past the run, inside the array: the
        // lengths after the run are written later or never read.
        const uint64_t word = uint64_t(value) * 0x0101010101010101u;
        store64(lengths + read, word);
        store64(lengths + read + 8, word);
        for (uint32_t i = 16; i < repeat; i += 8) store64(lengths + read + i, word);
        read += repeat;
        previous = value;
      }
      if (!ok) break;
    }
    e_.lengthsRead_ = uint16_t(read);
    bits_ = bits;
    bitCount_ = count;
    in_ = in;
    return ok;
  }

  // The end of a block: the stream ends after the final one.
  bool endOfBlock() {
    if (e_.finalBlock_) {
      e_.step_ = Step::kStreamDone;
      return true;
    }
    e_.step_ = Step::kBlockHeader;
    return false;
  }

  void loadFixedTables() {
    uint8_t lengths[288 + 32];
    for (int s = 0; s < 288; ++s) lengths[s] = fixedLiteralLength(s);
    std::fill(lengths + 288, lengths + 320, kFixedDistanceLength);
    buildTable(lengths, 288, Alphabet::kLiteralLength, literalTable_, kLiteralTableSize);
    buildTable(lengths + 288, 32, Alphabet::kDistance, distanceTable_, kDistanceTableSize);
    e_.fixedLoaded_ = true;
  }

  ExpandStatus decode() {
    ExpandEngine& e = e_;
    for (;;) {
      switch (e.step_) {
        case Step::kStreamDone:
          return ExpandStatus::kStreamEnd;

        case Step::kStreamStart:
          if (mode_ & kModeHeader) {
            if (!need(16)) return ExpandStatus::kNeedInput;
            dropBits(16);
          }
          e.step_ = Step::kBlockHeader;
          break;

        case Step::kBlockHeader: {
          if (!need(3)) return ExpandStatus::kNeedInput;
          const uint32_t header = take(3);
          e.finalBlock_ = header & 1;
          switch (header >> 1) {
            case kStoredBlock:
              dropBits(bitCount_ & 7);
              e.step_ = Step::kStoredHeader;
              break;
            case kFixedBlock:
              if (!e.fixedLoaded_) loadFixedTables();
              e.shortCopies_ = false;  // a third of its length codes are for more than 16
              e.step_ = Step::kSymbol;
              break;
            case kDynamicBlock:
              e.step_ = Step::kTreeSizes;
              break;
            default:
              return ExpandStatus::kDataError;
          }
          break;
        }

        case Step::kStoredHeader: {
          if (!need(32)) return ExpandStatus::kNeedInput;
          const uint32_t v = take(32);
          const uint32_t len = v & 0xFFFF;
          if ((v >> 16) != (~len & 0xFFFF)) return ExpandStatus::kDataError;
          e.storedLeft_ = len;
          if (len == 0) {
            if (endOfBlock()) return ExpandStatus::kStreamEnd;
          } else {
            e.step_ = Step::kStoredData;
          }
          break;
        }

        case Step::kStoredData: {
          while (e.storedLeft_ && bitCount_ >= 8) {
            if (out_ == outEnd_) return ExpandStatus::kOutputFull;
            *out_++ = uint8_t(take(8));
            --e.storedLeft_;
          }
          const uint32_t n =
              std::min({e.storedLeft_, uint32_t(outEnd_ - out_), uint32_t(inEnd_ - in_)});
          if (n) {
            copyBlock(out_, in_, n);
            out_ += n;
            in_ += n;
            e.storedLeft_ -= n;
          }
          if (e.storedLeft_)
            return in_ == inEnd_ ? ExpandStatus::kNeedInput : ExpandStatus::kOutputFull;
          if (endOfBlock()) return ExpandStatus::kStreamEnd;
          break;
        }

        case Step::kTreeSizes:
          if (!need(14)) return ExpandStatus::kNeedInput;
          e.literalCount_ = uint16_t(kFirstLengthCode + take(5));
          e.distanceCount_ = uint16_t(1 + take(5));
          e.codeLengthCount_ = uint16_t(4 + take(4));
          e.lengthsRead_ = 0;
          std::fill(e.lengths_, e.lengths_ + kCodeLengthCodes, 0);
          e.step_ = Step::kCodeLengthCode;
          break;

        case Step::kCodeLengthCode:
          while (e.lengthsRead_ < e.codeLengthCount_) {
            if (!need(3)) return ExpandStatus::kNeedInput;
            e.lengths_[kCodeLengthOrder[e.lengthsRead_++]] = uint8_t(take(3));
          }
          if (!buildTable(e.lengths_, kCodeLengthCodes, Alphabet::kCodeLength, codeLengthTable_,
                          kCodeLengthTableSize))
            return ExpandStatus::kDataError;
          e.lengthsRead_ = 0;
          e.step_ = Step::kCodeLengths;
          break;

        case Step::kCodeLengths: {
          const uint32_t total = uint32_t(e.literalCount_) + e.distanceCount_;
          if (!fastCodeLengths(total)) return ExpandStatus::kDataError;
          while (e.lengthsRead_ < total) {
            uint32_t entry = 0, extra = 0;
            switch (decodeSymbol(codeLengthTable_, Alphabet::kCodeLength, entry, extra)) {
              case Lookup::kMoreInput:
                return ExpandStatus::kNeedInput;
              case Lookup::kInvalid:
                return ExpandStatus::kDataError;
              case Lookup::kFound:
                break;
            }
            const uint32_t symbol = valueOf(entry);
            if (symbol < 16) {
              e.lengths_[e.lengthsRead_++] = uint8_t(symbol);
              continue;
            }
            uint8_t value = 0;
            uint32_t repeat = 0;
            if (symbol == 16) {
              if (e.lengthsRead_ == 0) return ExpandStatus::kDataError;  // nothing to repeat
              value = e.lengths_[e.lengthsRead_ - 1];
              repeat = 3 + extra;
            } else {
              repeat = (symbol == 17 ? 3 : 11) + extra;
            }
            if (e.lengthsRead_ + repeat > total) return ExpandStatus::kDataError;
            std::fill(e.lengths_ + e.lengthsRead_, e.lengths_ + e.lengthsRead_ + repeat, value);
            e.lengthsRead_ = uint16_t(e.lengthsRead_ + repeat);
          }
          // A block without an end-of-block code could never end.
          if (e.lengths_[kEndOfBlock] == 0) return ExpandStatus::kDataError;
          e.fixedLoaded_ = false;
          if (!buildTable(e.lengths_, e.literalCount_, Alphabet::kLiteralLength, literalTable_,
                          kLiteralTableSize) ||
              !buildTable(e.lengths_ + e.literalCount_, e.distanceCount_, Alphabet::kDistance,
                          distanceTable_, kDistanceTableSize))
            return ExpandStatus::kDataError;
          e.shortCopies_ = shortCopiesOf(e.lengths_, e.literalCount_);
          e.step_ = Step::kSymbol;
          break;
        }

        case Step::kSymbol: {
          if (inEnd_ - in_ >= kFastInputRoom && outEnd_ - out_ >= kFastOutputRoom) {
            const Fast fast = fastSymbols();
            if (fast == Fast::kError) return ExpandStatus::kDataError;
            if (fast == Fast::kEndOfBlock) {
              if (endOfBlock()) return ExpandStatus::kStreamEnd;
              break;
            }
            if (e.step_ != Step::kSymbol) break;  // a copy that did not fit
          }
          uint32_t entry = 0, extra = 0;
          switch (decodeSymbol(literalTable_, Alphabet::kLiteralLength, entry, extra)) {
            case Lookup::kMoreInput:
              return ExpandStatus::kNeedInput;
            case Lookup::kInvalid:
              return ExpandStatus::kDataError;
            case Lookup::kFound:
              break;
          }
          if (kindOf(entry) == kLiteral) {
            if (out_ == outEnd_) {
              e.literal_ = uint8_t(valueOf(entry));
              e.step_ = Step::kLiteral;
              return ExpandStatus::kOutputFull;
            }
            *out_++ = uint8_t(valueOf(entry));
            break;
          }
          if (kindOf(entry) == kEnd) {
            if (endOfBlock()) return ExpandStatus::kStreamEnd;
            break;
          }
          e.copyLength_ = lengthBaseOf(entry) + extra;
          e.step_ = Step::kDistance;
          [[fallthrough]];
        }

        case Step::kDistance: {
          uint32_t entry = 0, extra = 0;
          switch (decodeSymbol(distanceTable_, Alphabet::kDistance, entry, extra)) {
            case Lookup::kMoreInput:
              return ExpandStatus::kNeedInput;
            case Lookup::kInvalid:
              return ExpandStatus::kDataError;
            case Lookup::kFound:
              break;
          }
          if (kindOf(entry) != kValue) return ExpandStatus::kDataError;
          const uint32_t distance = distanceBaseOf(entry) + extra;
          if (distance > uint32_t(out_ - outStart_) + e.history_) return ExpandStatus::kDataError;
          e.copyDistance_ = distance;
          e.step_ = Step::kCopy;
          [[fallthrough]];
        }

        case Step::kCopy: {
          const uint32_t n = std::min(e.copyLength_, uint32_t(outEnd_ - out_));
          if (n == 0) return ExpandStatus::kOutputFull;
          copyMatch(e.copyDistance_, n);
          e.copyLength_ -= n;
          if (e.copyLength_) return ExpandStatus::kOutputFull;
          e.step_ = Step::kSymbol;
          break;
        }

        case Step::kLiteral:
          if (out_ == outEnd_) return ExpandStatus::kOutputFull;
          *out_++ = e.literal_;
          e.step_ = Step::kSymbol;
          break;
      }
    }
  }

  // Appends this call's output to the window.
  void keepHistory(uint32_t produced) {
    ExpandEngine& e = e_;
    if (produced == 0) return;
    if (produced >= kWindowSize) {
      copyBlock(e.window_, out_ - kWindowSize, kWindowSize);
      e.windowNext_ = 0;
      e.history_ = kWindowSize;
      return;
    }
    const uint32_t first = std::min(produced, kWindowSize - e.windowNext_);
    copyBlock(e.window_ + e.windowNext_, outStart_, first);
    copyBlock(e.window_, outStart_ + first, produced - first);
    e.windowNext_ = (e.windowNext_ + produced) & kWindowMask;
    e.history_ = std::min(kWindowSize, e.history_ + produced);
  }

  ExpandEngine& e_;
  uint32_t* const literalTable_;
  uint32_t* const distanceTable_;
  uint32_t* const codeLengthTable_;
  const uint8_t* const inStart_;
  const uint8_t* in_;
  const uint8_t* const inEnd_;
  uint8_t* const outStart_;
  uint8_t* out_;
  uint8_t* const outEnd_;
  const int mode_;
  uint64_t bits_;
  uint32_t bitCount_;
};

// ---- Engine ----------------------------------------------------------------------------------

void usePlainFastLoop(bool on) { plainFastLoop.store(on, std::memory_order_relaxed); }

bool ExpandEngine::init() {
  // Neither the window nor the tables need clearing: a window byte is read only once it has been
  // written since init (distances are checked against the history), and every table is built
  // before it is read. The tables start at a page, so that where they fall among the other
  // buffers does not change the speed from one expander to the next (measured: by up to a third,
  // with the heap in some states).
  if (!window_) window_ = static_cast<uint8_t*>(std::malloc(kWindowSize));
  constexpr size_t kPage = 4096;
  constexpr size_t kTableBytes =
      ((kLiteralTableSize + kDistanceTableSize + kCodeLengthTableSize) * sizeof(uint32_t) + kPage -
       1) /
      kPage * kPage;
  if (!tables_) tables_ = static_cast<uint32_t*>(std::aligned_alloc(kPage, kTableBytes));
  if (!window_ || !tables_) {
    release();
    return false;
  }
  windowNext_ = 0;
  history_ = 0;
  fixedLoaded_ = false;
  shortCopies_ = false;
  step_ = Step::kStreamStart;
  finalBlock_ = false;
  bits_ = 0;
  bitCount_ = 0;
  storedLeft_ = copyLength_ = copyDistance_ = 0;
  literal_ = 0;
  literalCount_ = distanceCount_ = codeLengthCount_ = lengthsRead_ = 0;
  return true;
}

void ExpandEngine::release() {
  std::free(window_);
  std::free(tables_);
  window_ = nullptr;
  tables_ = nullptr;
}

ExpandResult ExpandEngine::expand(const uint8_t* input, uint32_t length, uint8_t* output,
                                  uint32_t outputSize, int mode) {
  ExpandPass pass(*this, input, length, output, outputSize, mode);
  return pass.run();
}

}  // namespace vrnk::deflate
