// The DEFLATE expander engine. One call runs one ExpandPass: a fast loop decodes whole symbols
// while plenty of input and output room remain, and a careful step-by-step decoder handles the
// rest, stopping at any point where input runs out or the output is full.
#include "expandengine.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vrnk::deflate {

namespace {

// A table entry: bits 0-5 the bits to consume, bits 6-8 the kind, bits 9-15 the extra bits that
// follow the code (or, for a link, the mask of its sub-table's index), bits 16-30 the value (base
// length or distance, code-length symbol, literal or sub-table offset), and bit 31 set for a
// literal, so that the commonest test is a sign test and the consume count shifts the bit buffer
// as it is. Zero marks code space no code reaches; an invalid kind with a length is a symbol that
// has a code but may not occur.
constexpr uint32_t kKindMask = 7u << 6 | 1u << 31;
constexpr uint32_t kInvalid = 0;
constexpr uint32_t kLiteral = 1u << 31;
constexpr uint32_t kLength = 1u << 6;
constexpr uint32_t kEnd = 2u << 6;
constexpr uint32_t kLink = 3u << 6;
constexpr uint32_t kDistance = 4u << 6;
constexpr uint32_t kCodeLength = 5u << 6;

constexpr uint32_t makeEntry(uint32_t consume, uint32_t kind, uint32_t extra, uint32_t value) {
  return consume | kind | extra << 9 | value << 16;
}
inline uint32_t consumeOf(uint32_t e) { return e & 0x3F; }
inline uint32_t kindOf(uint32_t e) { return e & kKindMask; }
inline bool isLiteral(uint32_t e) { return int32_t(e) < 0; }
inline uint32_t extraOf(uint32_t e) { return (e >> 9) & 0x7F; }
inline uint32_t valueOf(uint32_t e) { return (e >> 16) & 0x7FFF; }
inline uint64_t lowBits(uint64_t bits, uint32_t n) { return bits & ((uint64_t(1) << n) - 1); }

enum class Alphabet { kLiteralLength, kDistance, kCodeLength };

constexpr uint32_t kCodeLengthRoot = 7;
constexpr uint8_t kRepeatExtra[3] = {2, 3, 7};  // code-length symbols 16, 17, 18

// Output room the fast loop needs: three literals. A copy that may overshoot needs 16 bytes more
// than its length; one that does not fit at all is left to the careful decoder.
constexpr ptrdiff_t kFastOutputRoom = 3;
// Input the fast loop keeps: two 8-byte refills in one round, the first taking at most 7 bytes.
constexpr ptrdiff_t kFastInputRoom = 16;

// The entries of every symbol of an alphabet, without their consume counts.
struct SymbolEntries {
  uint32_t literalLength[288];
  uint32_t distance[32];
  uint32_t codeLength[kCodeLengthCodes];
};
constexpr SymbolEntries makeSymbolEntries() {
  SymbolEntries t{};
  for (uint32_t s = 0; s < 288; ++s) {
    if (s < 256) {
      t.literalLength[s] = makeEntry(0, kLiteral, 0, s);
    } else if (s == uint32_t(kEndOfBlock)) {
      t.literalLength[s] = makeEntry(0, kEnd, 0, 0);
    } else if (s < uint32_t(kLiteralLengthCodes)) {
      const uint32_t code = s - kFirstLengthCode;
      t.literalLength[s] = makeEntry(0, kLength, kLengthExtra[code], kLengthBase[code]);
    } else {
      // 286 and 287 take code space but never decode; their length tells when they are seen.
      t.literalLength[s] = kInvalid;
    }
  }
  for (uint32_t s = 0; s < 32; ++s)  // 30 and 31 likewise
    t.distance[s] = s < uint32_t(kDistanceCodes)
                        ? makeEntry(0, kDistance, kDistanceExtra[s], kDistanceBase[s])
                        : kInvalid;
  for (uint32_t s = 0; s < uint32_t(kCodeLengthCodes); ++s)
    t.codeLength[s] = makeEntry(0, kCodeLength, s >= 16 ? kRepeatExtra[s - 16] : 0, s);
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

// Bytes with their bits in reverse order, for reversing codes quickly.
struct ByteReversal {
  uint8_t of[256];
};
constexpr ByteReversal makeByteReversal() {
  ByteReversal r{};
  for (uint32_t b = 0; b < 256; ++b) r.of[b] = uint8_t(reverseBits(b, 8));
  return r;
}
constexpr ByteReversal kReversed = makeByteReversal();

// The `bits` low bits of code (bits <= 15) in reverse order.
inline uint32_t reverseCode(uint32_t code, uint32_t bits) {
  const uint32_t r16 = uint32_t(kReversed.of[code & 0xFF]) << 8 | kReversed.of[(code >> 8) & 0xFF];
  return r16 >> (16 - bits);
}

// Builds the decoding table of `count` code lengths into `table` (`capacity` entries): a direct
// table of 2^root entries, and a sub-table for each root prefix of longer codes, sized by the
// longest code under it. Returns false for an over-subscribed set of lengths and for an incomplete
// one with more than one code; entries no code reaches stay invalid.
bool buildTable(const uint8_t* lengths, uint32_t count, Alphabet alphabet, uint32_t* table,
                uint32_t capacity) {
  const uint32_t root = alphabet == Alphabet::kCodeLength ? kCodeLengthRoot : kRootBits;
  const uint32_t rootSize = 1u << root;
  uint32_t perLength[kMaxCodeBits + 1] = {};
  for (uint32_t s = 0; s < count; ++s) perLength[lengths[s]]++;
  int32_t left = 1;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = (left << 1) - int32_t(perLength[bits]);
    if (left < 0) return false;
  }
  if (left > 0 && count - perLength[0] > 1) return false;

  // A complete code writes every entry; only an incomplete one leaves gaps to mark invalid.
  const bool complete = left == 0;
  const uint32_t* const entries = entriesOf(alphabet);

  uint32_t next[kMaxCodeBits + 1] = {};
  uint32_t code = 0;
  perLength[0] = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  if (!complete) std::fill(table, table + rootSize, kInvalid);
  uint16_t reversed[288 + 32];
  uint8_t deepest[256] = {};
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t len = lengths[s];
    if (!len) continue;
    const uint32_t r = reverseCode(next[len]++, len);
    reversed[s] = uint16_t(r);
    if (len <= root) {
      const uint32_t e = entries[s] | len;
      for (uint32_t i = r; i < rootSize; i += 1u << len) table[i] = e;
    } else {
      uint8_t& d = deepest[r & (rootSize - 1)];
      d = std::max(d, uint8_t(len));
    }
  }
  uint32_t used = rootSize;
  for (uint32_t prefix = 0; prefix < rootSize; ++prefix) {
    if (!deepest[prefix]) continue;
    const uint32_t indexBits = deepest[prefix] - root;
    const uint32_t size = 1u << indexBits;
    if (used + size > capacity) return false;  // beyond what any accepted set needs
    table[prefix] = makeEntry(root, kLink, size - 1, used);
    if (!complete) std::fill(table + used, table + used + size, kInvalid);
    used += size;
  }
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t len = lengths[s];
    if (len <= root) continue;
    const uint32_t r = reversed[s];
    const uint32_t link = table[r & (rootSize - 1)];
    uint32_t* sub = table + valueOf(link);
    const uint32_t size = extraOf(link) + 1;
    const uint32_t e = entries[s] | (len - root);
    for (uint32_t i = r >> root; i < size; i += 1u << (len - root)) sub[i] = e;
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

// Copies n bytes forward from src to dst, where the regions may overlap with src before dst
// (a copy shorter than its distance repeats the bytes it has written).
inline void copyForward(uint8_t* dst, const uint8_t* src, uint32_t n) {
  if (uint32_t(dst - src) >= n) {
    std::memcpy(dst, src, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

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

  // Finds the table entry of the next code, pulling input until the code and the extra bits that
  // follow it are in the bit buffer. `codeBits` receives the code's length.
  Lookup lookup(const uint32_t* table, uint32_t root, uint32_t& entry, uint32_t& codeBits) {
    for (;;) {
      const uint32_t e = table[lowBits(bits_, root)];
      if (kindOf(e) == kLink) {
        if (bitCount_ >= root) {
          const uint32_t mask = extraOf(e);
          const uint32_t indexBits = uint32_t(__builtin_popcount(mask));
          const uint32_t s = table[valueOf(e) + ((bits_ >> root) & mask)];
          if (kindOf(s) != kInvalid) {
            if (bitCount_ >= root + consumeOf(s) + extraOf(s)) {
              entry = s;
              codeBits = root + consumeOf(s);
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
      } else if (bitCount_ >= consumeOf(e) + extraOf(e)) {
        entry = e;
        codeBits = consumeOf(e);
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
  // bytes remain. Each round refills the bit buffer to 56 or more bits, enough for the longest
  // symbol: a 15-bit length code with 5 extra bits and a 15-bit distance code with 13.
  Fast fastSymbols() {
    const uint32_t* lit = literalTable_;
    const uint32_t* dist = distanceTable_;
    uint64_t bits = bits_;
    uint32_t count = bitCount_;
    const uint8_t* in = in_;
    uint8_t* out = out_;
    const uint32_t history = e_.history_;
    // Locals, since every byte written could alias the members as far as the compiler knows.
    const uint8_t* const inEnd = inEnd_;
    uint8_t* const outStart = outStart_;
    uint8_t* const outEnd = outEnd_;
    Fast result = Fast::kSlow;
    // Refills to 56 or more bits; reads 8 bytes, takes the whole ones that fit.
    auto refill = [&] {
      bits |= load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
    };
    // The literal/length entry of the next code; a link consumes its 8 bits and yields the entry
    // of the sub-table, whose consume count is what is left of the code.
    auto literalEntry = [&] {
      uint32_t e = lit[bits & 0xFF];
      if (!isLiteral(e) && kindOf(e) == kLink) {
        bits >>= kRootBits;
        count -= kRootBits;
        e = lit[valueOf(e) + (bits & extraOf(e))];
      }
      return e;
    };
    while (inEnd - in >= kFastInputRoom && outEnd - out >= kFastOutputRoom) {
      refill();
      uint32_t e = literalEntry();
      if (isLiteral(e)) {
        // Up to three literals per refill: each takes at most 15 of the 56 bits.
        bits >>= consumeOf(e);
        count -= consumeOf(e);
        *out++ = uint8_t(valueOf(e));
        e = literalEntry();
        if (isLiteral(e)) {
          bits >>= consumeOf(e);
          count -= consumeOf(e);
          *out++ = uint8_t(valueOf(e));
          e = literalEntry();
          if (isLiteral(e)) {
            bits >>= consumeOf(e);
            count -= consumeOf(e);
            *out++ = uint8_t(valueOf(e));
            continue;
          }
        }
        refill();  // a length with its distance needs up to 48 more bits
      }
      uint32_t n = consumeOf(e);
      if (kindOf(e) != kLength) {
        if (kindOf(e) == kEnd) {
          bits >>= n;
          count -= n;
          result = Fast::kEndOfBlock;
        } else {
          result = Fast::kError;
        }
        break;
      }
      bits >>= n;
      count -= n;
      uint32_t extra = extraOf(e);
      const uint32_t length = valueOf(e) + uint32_t(lowBits(bits, extra));
      bits >>= extra;
      count -= extra;

      uint32_t d = dist[bits & 0xFF];
      if (kindOf(d) == kLink) {
        bits >>= kRootBits;
        count -= kRootBits;
        d = dist[valueOf(d) + (bits & extraOf(d))];
      }
      if (kindOf(d) != kDistance) {
        result = Fast::kError;
        break;
      }
      n = consumeOf(d);
      bits >>= n;
      count -= n;
      extra = extraOf(d);
      const uint32_t distance = valueOf(d) + uint32_t(lowBits(bits, extra));
      bits >>= extra;
      count -= extra;

      const uint32_t produced = uint32_t(out - outStart);
      if (distance > produced + history) {
        result = Fast::kError;
        break;
      }
      const ptrdiff_t room = outEnd - out;
      if (distance <= produced && room >= ptrdiff_t(length) + 16) {
        const uint8_t* src = out - distance;
        if (distance >= 8) {
          // 8-byte chunks, each reading only bytes already written; the first two unconditionally
          // (most copies are short), so up to 15 bytes past the end may be written.
          uint8_t* const stop = out + length;
          std::memcpy(out, src, 8);
          std::memcpy(out + 8, src + 8, 8);
          if (length > 16) {
            uint8_t* o = out + 16;
            src += 16;
            do {
              std::memcpy(o, src, 8);
              o += 8;
              src += 8;
            } while (o < stop);
          }
          out = stop;
        } else if (distance == 1) {
          std::memset(out, *src, length);
          out += length;
        } else {
          for (uint32_t i = 0; i < length; ++i) out[i] = src[i];
          out += length;
        }
      } else if (room >= ptrdiff_t(length)) {
        out_ = out;
        copyMatch(distance, length);
        out = out_;
      } else {
        // Near the end of the output: the careful decoder copies what fits and stops.
        e_.copyLength_ = length;
        e_.copyDistance_ = distance;
        e_.step_ = Step::kCopy;
        break;
      }
    }
    // Bytes loaded beyond the bit count go back to the input.
    const uint32_t unread = std::min<uint32_t>(count >> 3, uint32_t(in - inStart_));
    in -= unread;
    count -= 8 * unread;
    bits_ = lowBits(bits, count);
    bitCount_ = count;
    in_ = in;
    out_ = out;
    return result;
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
            std::memcpy(out_, in_, n);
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
          while (e.lengthsRead_ < total) {
            uint32_t entry = 0, codeBits = 0;
            switch (lookup(codeLengthTable_, kCodeLengthRoot, entry, codeBits)) {
              case Lookup::kMoreInput:
                return ExpandStatus::kNeedInput;
              case Lookup::kInvalid:
                return ExpandStatus::kDataError;
              case Lookup::kFound:
                break;
            }
            dropBits(codeBits);
            const uint32_t symbol = valueOf(entry);
            const uint32_t extra = take(extraOf(entry));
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
          uint32_t entry = 0, codeBits = 0;
          switch (lookup(literalTable_, kRootBits, entry, codeBits)) {
            case Lookup::kMoreInput:
              return ExpandStatus::kNeedInput;
            case Lookup::kInvalid:
              return ExpandStatus::kDataError;
            case Lookup::kFound:
              break;
          }
          dropBits(codeBits);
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
          e.copyLength_ = valueOf(entry) + take(extraOf(entry));
          e.step_ = Step::kDistance;
          [[fallthrough]];
        }

        case Step::kDistance: {
          uint32_t entry = 0, codeBits = 0;
          switch (lookup(distanceTable_, kRootBits, entry, codeBits)) {
            case Lookup::kMoreInput:
              return ExpandStatus::kNeedInput;
            case Lookup::kInvalid:
              return ExpandStatus::kDataError;
            case Lookup::kFound:
              break;
          }
          if (kindOf(entry) != kDistance) return ExpandStatus::kDataError;
          dropBits(codeBits);
          const uint32_t distance = valueOf(entry) + take(extraOf(entry));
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
      std::memcpy(e.window_, out_ - kWindowSize, kWindowSize);
      e.windowNext_ = 0;
      e.history_ = kWindowSize;
      return;
    }
    const uint32_t first = std::min(produced, kWindowSize - e.windowNext_);
    std::memcpy(e.window_ + e.windowNext_, outStart_, first);
    std::memcpy(e.window_, outStart_ + first, produced - first);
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

bool ExpandEngine::init() {
  release();
  window_ = static_cast<uint8_t*>(std::calloc(kWindowSize, 1));
  // Every table is built before it is read, so they need no clearing.
  tables_ = static_cast<uint32_t*>(std::malloc(
      (kLiteralTableSize + kDistanceTableSize + kCodeLengthTableSize) * sizeof(uint32_t)));
  if (!window_ || !tables_) {
    release();
    return false;
  }
  windowNext_ = 0;
  history_ = 0;
  fixedLoaded_ = false;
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
