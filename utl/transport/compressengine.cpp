// The DEFLATE compressor engine. One call runs one CompressPass over the caller's input: matches
// are found in the circular window, symbols collect in the block buffers, and each finished block
// is written in whichever of the three codings costs the fewest bytes.
#include "compressengine.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blockcopy.h"

namespace vrnk::deflate {

namespace {

// ---- Constant tables -------------------------------------------------------------------------

struct CodeTables {
  uint8_t lengthCode[kMaxMatch + 1];  // match length -> length code - 257
  uint8_t distanceCode[512];          // see distanceCodeOf
  uint16_t fixedLiteralCode[288];     // bit-reversed fixed codes
  uint8_t fixedLiteralBits[288];
  uint16_t fixedDistanceCode[32];
};

constexpr CodeTables makeCodeTables() {
  CodeTables t{};
  for (int code = 0; code < 29; ++code) {
    const int count = code == 28 ? 1 : 1 << kLengthExtra[code];
    for (int i = 0; i < count && kLengthBase[code] + i <= int(kMaxMatch); ++i)
      t.lengthCode[kLengthBase[code] + i] = uint8_t(code);
  }
  t.lengthCode[kMaxMatch] = 28;  // 258 has a code of its own; 227 + 31 would also reach it
  for (int code = 0; code < kDistanceCodes; ++code) {
    for (int d = kDistanceBase[code]; d < kDistanceBase[code] + (1 << kDistanceExtra[code]); ++d) {
      const int index = d - 1 < 256 ? d - 1 : 256 + ((d - 1) >> 7);
      t.distanceCode[index] = uint8_t(code);
    }
  }
  // Canonical fixed codes: the 24 7-bit codes (256-279) from 0, the 152 8-bit codes (0-143, then
  // 280-287) from (0 + 24) << 1, the 112 9-bit codes (144-255) from (48 + 152) << 1.
  uint32_t code7 = 0, code8 = 48, code9 = 400;
  for (int s = 256; s < 280; ++s) t.fixedLiteralCode[s] = uint16_t(reverseBits(code7++, 7));
  for (int s = 0; s < 144; ++s) t.fixedLiteralCode[s] = uint16_t(reverseBits(code8++, 8));
  for (int s = 280; s < 288; ++s) t.fixedLiteralCode[s] = uint16_t(reverseBits(code8++, 8));
  for (int s = 144; s < 256; ++s) t.fixedLiteralCode[s] = uint16_t(reverseBits(code9++, 9));
  for (int s = 0; s < 288; ++s) t.fixedLiteralBits[s] = fixedLiteralLength(s);
  for (int d = 0; d < 32; ++d) t.fixedDistanceCode[d] = uint16_t(reverseBits(uint32_t(d), 5));
  return t;
}

constexpr CodeTables kCodes = makeCodeTables();

inline uint32_t distanceCodeOf(uint32_t distance) {
  return kCodes.distanceCode[distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7)];
}

// Largest total weight whose Huffman tree (ties going to the shallower subtree) is at most L deep.
constexpr uint32_t kLimitTotal[16] = {1,   2,   5,   9,   16,  27,   45,   74,
                                      121, 197, 320, 519, 841, 1362, 2205, 3569};

// ---- Byte helpers ----------------------------------------------------------------------------

static_assert(std::endian::native == std::endian::little, "word compares assume little-endian");

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void store32le(uint8_t* p, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::memcpy(p, bytes, 4);
}

// Number of equal leading bytes of a and b, at most n. Reads a[0, max(n, 8)) and b[0, max(n, 8)):
// both point into the ring, where the mirror behind its end makes 8 bytes readable at every index.
inline uint32_t matchLength(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const uint32_t differ = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFF;
    if (differ) return i + uint32_t(__builtin_ctz(differ));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    const uint64_t diff = load64(a + i) ^ load64(b + i);
    if (diff) return i + uint32_t(__builtin_ctzll(diff) >> 3);  // little-endian byte order
    i += 8;
  }
  if (i == n) return n;
  if (n >= 8) {
    // The last 8 bytes in one word; those before i are known to be equal.
    const uint64_t diff = load64(a + n - 8) ^ load64(b + n - 8);
    return diff ? n - 8 + uint32_t(__builtin_ctzll(diff) >> 3) : n;
  }
  // Fewer than 8 in all: one word, of which the bytes from n on do not count.
  const uint64_t diff = load64(a) ^ load64(b);
  return diff ? std::min(n, uint32_t(__builtin_ctzll(diff) >> 3)) : n;
}

// Bytes equal to q[0] from q on, at most n (n >= 1).
inline uint32_t runLength(const uint8_t* q, uint32_t n) { return 1 + matchLength(q, q + 1, n - 1); }

// Bit i set where q[i] == b, for i < 16. In the ring, the mirror behind its end makes the 16
// bytes readable from every index.
inline uint16_t equalMask16(const uint8_t* q, uint8_t b) {
#if defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  return uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(b)))));
#else
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 16; ++i) mask |= uint32_t(q[i] == b) << i;
  return uint16_t(mask);
#endif
}

// The hash of three bytes x, y, z: with d = ((x << 5) ^ x) & 0xFF it is
// (((d >> 4) ^ d ^ z) << 7) ^ (((d << 4) ^ (d >> 3) ^ y) & 0xFF), a 15-bit value. Everything that
// depends on x alone comes from a table, leaving ofFirst[x] ^ (z << 7) ^ y.
struct HashTable {
  uint16_t ofFirst[256];
};
constexpr HashTable makeHashTable() {
  HashTable t{};
  for (uint32_t x = 0; x < 256; ++x) {
    const uint32_t d = ((x << 5) ^ x) & 0xFF;
    t.ofFirst[x] = uint16_t((((d >> 4) ^ d) << 7) ^ (((d << 4) ^ (d >> 3)) & 0xFF));
  }
  return t;
}
constexpr HashTable kHash = makeHashTable();

inline uint32_t hash3(const uint8_t* q) {
  return kHash.ofFirst[q[0]] ^ (uint32_t(q[2]) << 7) ^ q[1];
}

// The run-marked hash entry of position q.
inline uint32_t runEntry(uint32_t q) { return (q & kWindowMask) | kRunMark; }

// Wrap-safe order of 32-bit positions.
inline bool before(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

// ---- Huffman code lengths --------------------------------------------------------------------

constexpr int kMaxSymbols = 288;

// Orders the `used` leaves by weight, ties by index: `order` gets their indexes, `sorted` their
// weights.
void sortLeaves(const uint32_t* weights, int used, uint16_t* order, uint32_t* sorted) {
  if (used <= 32) {
    // Few leaves: an insertion sort of weight << 9 | index, keys that are all distinct.
    uint64_t key[32];
    for (int i = 0; i < used; ++i) {
      const uint64_t k = uint64_t(weights[i]) << 9 | uint32_t(i);
      int j = i;
      for (; j > 0 && key[j - 1] > k; --j) key[j] = key[j - 1];
      key[j] = k;
    }
    for (int i = 0; i < used; ++i) {
      order[i] = uint16_t(key[i] & 0x1FF);
      sorted[i] = uint32_t(key[i] >> 9);
    }
    return;
  }
  // A stable counting sort with one bucket per weight below kHeavy and one for all the heavier
  // leaves, which are few and then get a stable insertion sort of their own.
  constexpr uint32_t kHeavy = 255;
  uint16_t start[kHeavy + 2] = {};
  for (int i = 0; i < used; ++i) start[std::min(weights[i], kHeavy) + 1]++;
  for (uint32_t b = 1; b <= kHeavy; ++b) start[b] += start[b - 1];
  const int heavy = start[kHeavy];  // where the heavy leaves start
  for (int i = 0; i < used; ++i) {
    const uint32_t w = weights[i];
    const int at = start[std::min(w, kHeavy)]++;
    order[at] = uint16_t(i);
    sorted[at] = w;
  }
  for (int i = heavy + 1; i < used; ++i) {
    const uint16_t leaf = order[i];
    const uint32_t w = sorted[i];
    int j = i;
    for (; j > heavy && sorted[j - 1] > w; --j) {
      order[j] = order[j - 1];
      sorted[j] = sorted[j - 1];
    }
    order[j] = leaf;
    sorted[j] = w;
  }
}

// Depths of the Huffman tree over the `used` leaves with the given weights (ties go to the node
// of smaller depth, then to the older node). Returns the greatest depth. A lone leaf gets depth 1.
int huffmanDepths(const uint32_t* weights, int used, uint8_t* depths) {
  if (used < 2) {
    if (used == 1) depths[0] = 1;
    return used;
  }
  // Nodes are taken in order of weight, then depth, then age. A leaf (depth 0) and a node of the
  // same weight: the leaf. Leaves among themselves: in order of weight, then index, as sorted.
  // Nodes among themselves: in the order they are made, since each is made of the two smallest
  // left and outweighs both (every weight is at least 1). So the next node is always at one of
  // the two queues' fronts, and the tree is built in place in the sorted weights a[]: node k
  // (the k-th made) takes a[k], a leaf already taken, and a node once taken holds the number of
  // its parent.
  uint16_t order[kMaxSymbols];
  uint32_t a[kMaxSymbols + 2];
  sortLeaves(weights, used, order, a);
  const int n = used;
  a[n] = UINT32_MAX;  // behind the last leaf: never taken before a node
  a[0] += a[1];
  int root = 0, leaf = 2;  // the nodes not yet taken are [root, next)
  for (int next = 1; next < n - 1; ++next) {
    a[next] = UINT32_MAX;  // no node yet: never taken before a leaf
    uint32_t first, second;
    if (a[root] < a[leaf]) {
      first = a[root];
      a[root++] = uint32_t(next);
    } else {
      first = a[leaf++];
    }
    if (a[root] < a[leaf]) {
      second = a[root];
      a[root++] = uint32_t(next);
    } else {
      second = a[leaf++];
    }
    a[next] = first + second;
  }
  // Right to left, the nodes' depths from their parents' (the last node is the root).
  a[n - 2] = 0;
  for (int k = n - 3; k >= 0; --k) a[k] = a[a[k]] + 1;
  // The leaves' depths: a leaf taken earlier is never shallower than one taken later, so the
  // free places at each depth go to the heaviest leaves left, right to left.
  int available = 1, nodes = 0, depth = 0, node = n - 2, next = n - 1;
  while (available > 0) {
    while (node >= 0 && a[node] == uint32_t(depth)) {
      ++nodes;
      --node;
    }
    while (available > nodes) {
      a[next--] = uint32_t(depth);
      --available;
    }
    available = 2 * nodes;
    ++depth;
    nodes = 0;
  }
  for (int k = 0; k < n; ++k) depths[order[k]] = uint8_t(a[k]);
  return int(a[0]);
}

// Code lengths of at most `limit` bits for the `n` symbols counted in `freq`; unused symbols get 0.
// A tree that comes out too deep is rebuilt from weights scaled down until their total is at most
// kLimitTotal[limit], which bounds the depth.
void buildCodeLengths(const uint32_t* freq, int n, int limit, uint8_t* lengths) {
  uint16_t symbol[kMaxSymbols];
  uint32_t count[kMaxSymbols];
  int used = 0;
  for (int s = 0; s < n; ++s) {
    const uint32_t f = freq[s];
    symbol[used] = uint16_t(s);
    count[used] = f;
    used += f != 0;
  }
  std::fill(lengths, lengths + n, uint8_t(0));
  if (used == 0) return;
  if (used == 1) {
    lengths[symbol[0]] = 1;
    return;
  }
  uint8_t depth[kMaxSymbols];
  int deepest = huffmanDepths(count, used, depth);
  if (deepest > limit) {
    uint32_t weight[kMaxSymbols];
    std::copy(count, count + used, weight);
    const uint32_t limitTotal = kLimitTotal[limit];
    for (int round = 0; deepest > limit && round < 4; ++round) {
      uint64_t total = 0;  // D: total weight of the tree just built
      for (int i = 0; i < used; ++i) total += weight[i];
      std::copy(weight, weight + used, count);
      const uint32_t floor = std::max<uint32_t>(1, limitTotal / uint32_t(used));
      // Every count is at most the total and the scale at most limitTotal: while their product
      // stays below 2^32 (it always does for a block's counts), 32-bit divisions do.
      const bool narrow = total * (limitTotal + 1) < (uint64_t(1) << 32);
      uint32_t scale = limitTotal;  // M
      for (int step = 0; step < 64; ++step) {
        uint64_t scaled = 0;
        if (narrow) {
          const uint32_t d = uint32_t(total);
          for (int i = 0; i < used; ++i) {
            weight[i] = (count[i] * scale + d - 1) / d;
            scaled += weight[i];
          }
        } else {
          for (int i = 0; i < used; ++i) {
            weight[i] = uint32_t((uint64_t(count[i]) * scale + total - 1) / total);
            scaled += weight[i];
          }
        }
        if (scaled <= limitTotal || scale == floor) break;
        const uint64_t excess = scaled - limitTotal;
        const uint64_t lowered = excess + excess / 2;
        scale = lowered >= scale - floor ? floor : uint32_t(scale - lowered);
      }
      deepest = huffmanDepths(weight, used, depth);
    }
    if (deepest > limit) {  // cannot happen with the totals above; equal weights always fit
      std::fill(weight, weight + used, 1u);
      huffmanDepths(weight, used, depth);
    }
  }
  for (int i = 0; i < used; ++i) lengths[symbol[i]] = depth[i];
}

// Canonical codes for the given lengths, bit-reversed for the LSB-first writer.
void assignCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  uint32_t perLength[kMaxCodeBits + 1] = {};
  for (int s = 0; s < n; ++s) perLength[lengths[s]]++;
  perLength[0] = 0;
  uint32_t next[kMaxCodeBits + 1] = {};  // per length the next code (next[0] is counted idly)
  uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int s = 0; s < n; ++s) {
    const uint32_t bits = lengths[s];
    const uint32_t c = next[bits]++;
    codes[s] = bits ? uint16_t(reversedCode(c, bits)) : 0;
  }
}

// ---- Bit writer ------------------------------------------------------------------------------

// Packs bits least significant first and stores them as little-endian 32-bit words. Everything must
// end before `limit`; a store that would pass it is dropped and the writer marked full, so the
// stream length still counts on and the caller learns that it did not fit.
class BitWriter {
 public:
  BitWriter(uint8_t* out, uint32_t limit) : out_(out), limit_(limit) {}

  // Adds the low `count` bits of `bits` (count <= 32).
  void put(uint32_t bits, uint32_t count) {
    acc_ |= uint64_t(bits) << fill_;
    fill_ += count;
    if (fill_ >= 32) {
      if (pos_ + 4 <= limit_)
        store32le(out_ + pos_, uint32_t(acc_));
      else
        full_ = true;
      pos_ += 4;
      acc_ >>= 32;
      fill_ -= 32;
    }
  }
  void alignToByte() { put(0, (8 - (fill_ & 7)) & 7); }
  // Raw bytes after alignToByte.
  void putBytes(const uint8_t* bytes, uint32_t n) {
    flushWholeBytes();
    if (n == 0) return;
    if (pos_ + n <= limit_)
      std::memcpy(out_ + pos_, bytes, n);
    else
      full_ = true;
    pos_ += n;
  }
  // Stores the partial word's used bytes; returns the stream length.
  uint32_t finish() {
    alignToByte();
    flushWholeBytes();
    return pos_;
  }
  bool full() const { return full_ || pos_ > limit_; }

  // Adds the low `count` bits of `bits` (count <= 48).
  void putLong(uint64_t bits, uint32_t count) {
    if (count > 32) {
      put(uint32_t(bits) & 0xFFFF, 16);
      bits >>= 16;
      count -= 16;
    }
    put(uint32_t(bits), count);
  }

  // The fast path for the symbols of a block: each symbol's bits (at most 48) added, then the
  // whole bytes taken out without a branch, which leaves at most 7 bits. Its 8-byte store reaches
  // past those bytes, so the caller keeps at least 64 symbols (of at least one bit each) back,
  // which the stream then also covers. startFast: takes out the whole bytes so that there is room
  // for a symbol, and returns how many symbols (at most 48 bits, 6 bytes, each) surely fit while
  // every store stays 8 bytes short of the limit. addFast(n, next): adds n symbols, of which
  // next(value) sets the bits and returns their count. endFast(start), with the position before
  // the first startFast: takes back the bytes of the unfinished 32-bit word, so that the writer
  // stands where put would have left it and stores the same words (and drops the same ones at
  // the limit).
  uint32_t position() const { return pos_; }
  uint32_t startFast() {
    if (full_ || pos_ + 20 > limit_) return 0;
    std::memcpy(out_ + pos_, &acc_, 8);  // little-endian
    pos_ += fill_ >> 3;
    acc_ >>= fill_ & 56;
    fill_ &= 7;
    return (limit_ - pos_ - 16) / 6;
  }
  template <class Next>
  __attribute__((always_inline)) void addFast(uint32_t n, Next&& next) {
    // In locals, which can stay in registers: every byte stored could alias the members as far
    // as the compiler knows.
    uint8_t* at = out_ + pos_;
    uint64_t acc = acc_;
    uint32_t fill = fill_;
    for (uint32_t k = 0; k < n; ++k) {
      uint64_t value;
      const uint32_t count = next(value);
      acc |= value << fill;
      fill += count;
      std::memcpy(at, &acc, 8);
      at += fill >> 3;
      acc >>= fill & 56;
      fill &= 7;
    }
    pos_ = uint32_t(at - out_);
    acc_ = acc;
    fill_ = fill;
  }
  void endFast(uint32_t start) {
    const uint32_t back = (pos_ - start) & 3;
    if (back == 0) return;  // also when nothing was stored, where pos_ may lie past the buffer
    pos_ -= back;
    acc_ = acc_ << (8 * back) | (load32(out_ + pos_) & ((1u << (8 * back)) - 1));
    fill_ += 8 * back;
  }

 private:
  void flushWholeBytes() {
    for (; fill_ >= 8; fill_ -= 8, acc_ >>= 8) {
      if (pos_ < limit_)
        out_[pos_] = uint8_t(acc_);
      else
        full_ = true;
      ++pos_;
    }
  }

  uint8_t* out_;
  uint32_t limit_;
  uint32_t pos_ = 0;
  uint64_t acc_ = 0;
  uint32_t fill_ = 0;
  bool full_ = false;
};

// ---- Block statistics ------------------------------------------------------------------------

// x / d for x < 2^28 and 2 <= d <= 288, as (x * ceil(2^37 / d)) >> 37: exact, since the error of
// the rounded-up reciprocal stays below 1/d for every such x.
struct Reciprocals {
  uint64_t of[kMaxSymbols + 1];
};
constexpr Reciprocals makeReciprocals() {
  Reciprocals r{};
  for (uint64_t d = 2; d <= kMaxSymbols; ++d) r.of[d] = ((uint64_t(1) << 37) + d - 1) / d;
  return r;
}
constexpr Reciprocals kReciprocals = makeReciprocals();
inline uint32_t divide(uint32_t x, uint32_t d) { return uint32_t((x * kReciprocals.of[d]) >> 37); }

// Counts of one code set with the running sums from which the spread of the counts is computed.
template <int N>
struct CodeCounts {
  uint32_t freq[N];
  uint32_t sumOfSquares;
  uint32_t total;
  uint32_t distinct;
  int64_t best;     // highest spread seen (or the latest one while below the threshold)
  uint32_t bestAt;  // block symbol count when best was recorded

  void clear() {
    std::fill(freq, freq + N, 0u);
    sumOfSquares = 0;
    total = distinct = 0;
    best = 0;
    bestAt = 0;
  }
  void add(uint32_t code) {
    const uint32_t c = freq[code]++;
    sumOfSquares += 2 * c + 1;
    distinct += c == 0;
    ++total;
  }
  // Recomputes the sums after freq was set directly.
  void resum() {
    sumOfSquares = 0;
    total = distinct = 0;
    for (int i = 0; i < N; ++i) {
      sumOfSquares += freq[i] * freq[i];
      total += freq[i];
      distinct += freq[i] != 0;
    }
    best = 0;
    bestAt = 0;
  }
  // (sum of squared counts - total^2 / distinct) / distinct, in integers. A block holds at most
  // 15,360 symbols, so both dividends are below 2^28 and the divisions become multiplications.
  int64_t spread() const {
    if (distinct <= 1) return 0;  // one code: its count squared is total^2
    return divide(sumOfSquares - divide(total * total, distinct), distinct);
  }
  // Records the spread; returns the symbol count at which the block should end, or 0. The block
  // ends at the peak once the spread has fallen clearly below it (by `shift`: 1/2^shift).
  uint32_t watch(uint32_t threshold, int shift, uint32_t symbolCount) {
    const int64_t s = spread();
    if (s < threshold || s > best) {
      best = s;
      bestAt = symbolCount;
      return 0;
    }
    return s + (s >> shift) < best ? bestAt : 0;
  }
};

struct TreeHeader {
  int literalCount;     // HLIT + 257
  int distanceCount;    // HDIST + 1
  int codeLengthCount;  // HCLEN + 4
  uint8_t codeLengthBits[kCodeLengthCodes];
  uint16_t codeLengthCode[kCodeLengthCodes];
  uint16_t items;
  uint8_t item[kLiteralLengthCodes + kDistanceCodes];   // code-length symbol
  uint8_t extra[kLiteralLengthCodes + kDistanceCodes];  // its repeat count minus the base
  uint32_t bits;  // size of the whole header after the 3-bit block header
};

constexpr uint8_t kRepeatExtraBits[3] = {2, 3, 7};  // codes 16, 17, 18

// How far ahead of the coding position input is copied into the ring at a time. Less than the ring
// size minus the window size, so the copy never reaches history a match may still use.
constexpr uint32_t kFillAhead = 4096;

// A reset clears the heads of at most this many positions one by one, else the whole head table.
constexpr uint32_t kRehashLimit = 1024;

}  // namespace

// ---- One call --------------------------------------------------------------------------------

// Hidden, so that calls between its members stay direct and can be inlined.
class __attribute__((visibility("hidden"))) CompressPass {
 public:
  CompressPass(CompressEngine& engine, const uint8_t* input, uint32_t length, uint8_t* output,
               uint32_t outputSize, int mode)
      : e_(engine),
        window_(engine.window_),
        head_(engine.head_),
        chain_(engine.chain_),
        third_(engine.third_),
        input_(input),
        start_(engine.position_),
        end_(engine.position_ + length),
        filled_(engine.position_),
        historyAtStart_(engine.history_),
        nextInsert_(engine.nextInsert_),
        mode_(mode),
        writer_(output, outputSize >= 4 ? outputSize - 4 : 0),
        blockStart_(engine.position_),
        coded_(engine.position_) {
    literals_.clear();
    distances_.clear();
  }

  int32_t run() {
    if (mode_ & kModeHeader) writer_.put(kStreamHeader, 16);
    fillTo(start_ + kFillAhead);
    // The last positions of the previous item lacked the bytes for their hash until now.
    for (uint32_t q = nextInsert_; before(q, start_); ++q) insertIfNew(q);
    const bool coded = codeInput();
    // Kept even when the stream does not fit, so that a reset knows what the tables hold.
    e_.position_ = end_;
    e_.history_ = std::min<uint32_t>(kWindowSize, historyAtStart_ + (end_ - start_));
    e_.nextInsert_ = nextInsert_;
    if (!coded) return -1;
    writeBlock(symbolCount_, coded_ - blockStart_, true);
    const uint32_t length = writer_.finish();
    if (writer_.full()) return -1;
    return int32_t(length);
  }

 private:
  struct Match {
    uint32_t length;
    uint32_t distance;
  };

  uint32_t historyAt(uint32_t p) const {
    return std::min<uint32_t>(kWindowSize, historyAtStart_ + (p - start_));
  }

  // The bytes of position p on.
  const uint8_t* bytesAt(uint32_t p) const { return window_ + (p & kRingMask); }

  // Copies input into the ring up to position `target` (or the end of the input), keeping the
  // mirror of the ring's first bytes behind its end.
  void fillTo(uint32_t target) {
    if (before(end_, target)) target = end_;
    while (before(filled_, target)) {
      const uint32_t index = filled_ & kRingMask;
      const uint32_t chunk = std::min(target - filled_, kRingSize - index);
      copyBlock(window_ + index, input_ + (filled_ - start_), chunk);
      if (index < kWindowMirror)
        std::memcpy(window_ + kRingSize + index, window_ + index,
                    std::min(chunk, kWindowMirror - index));
      filled_ += chunk;
    }
  }

  // Makes window offset `offset` the most recent entry under hash h, run-marked by `mark`: its
  // chain entry holds the entry it follows and the one after that, its third entry the one after
  // those two.
  static void enter(uint16_t* head, uint32_t* chain, uint16_t* third, uint32_t offset, uint32_t h,
                    uint32_t mark) {
    const uint32_t previous = head[h];
    const uint32_t links = chain[previous & kWindowMask];
    chain[offset] = previous | (links & 0xFFFF) << 16;
    third[offset] = uint16_t(links >> 16);
    head[h] = uint16_t(offset | mark);
  }

  // Enters position q into the hash chains under its hash h. A position where three equal bytes
  // start enters the following positions of its run too (up to 255), all under h and run-marked.
  // Requires: at least three bytes from q are in the window; q is not yet entered.
  void insert(uint32_t q, uint32_t h) {
    const uint8_t* a = bytesAt(q);
    if (a[0] == a[1] && a[1] == a[2]) {
      insertRun(q, h);
      return;
    }
    enter(head_, chain_, third_, q & kWindowMask, h, 0);
    nextInsert_ = q + 1;
  }

  __attribute__((noinline)) void insertRun(uint32_t q, uint32_t h) {
    const uint32_t run = runLength(bytesAt(q), std::min<uint32_t>(filled_ - q, 256));
    // As `run` calls of enter would: each position follows the one before, so only the first
    // reads the tables; the links of the others are known.
    const uint32_t previous = head_[h];
    const uint32_t links = chain_[previous & kWindowMask];
    chain_[q & kWindowMask] = previous | (links & 0xFFFF) << 16;
    third_[q & kWindowMask] = uint16_t(links >> 16);
    if (run > 1) {
      chain_[(q + 1) & kWindowMask] = runEntry(q) | previous << 16;
      third_[(q + 1) & kWindowMask] = uint16_t(links);
    }
    if (run > 2) {
      chain_[(q + 2) & kWindowMask] = runEntry(q + 1) | runEntry(q) << 16;
      third_[(q + 2) & kWindowMask] = uint16_t(previous);
    }
    for (uint32_t i = 3; i < run; ++i) {
      const uint32_t at = q + i;
      chain_[at & kWindowMask] = runEntry(at - 1) | runEntry(at - 2) << 16;
      third_[at & kWindowMask] = uint16_t(runEntry(at - 3));
    }
    head_[h] = uint16_t(runEntry(q + run - 1));
    nextInsert_ = q + run;
  }

  // Enters the positions [from, to) not entered yet, as far as three bytes are in the ring.
  void insertRange(uint32_t from, uint32_t to) {
    uint32_t q = before(from, nextInsert_) ? nextInsert_ : from;
    if (before(filled_ - 2, to)) to = filled_ - 2;
    uint16_t* const head = head_;
    uint32_t* const chain = chain_;
    uint16_t* const third = third_;
    const uint8_t* const ring = window_;
    // The bytes x, y, z of position q slide along: one new byte per position.
    uint32_t x = ring[q & kRingMask], y = ring[(q + 1) & kRingMask];
    while (before(q, to)) {
      const uint32_t z = ring[(q + 2) & kRingMask];
      const uint32_t h = kHash.ofFirst[x] ^ (z << 7) ^ y;
      if (x == y && y == z) {
        nextInsert_ = q;
        insertRun(q, h);
        q = nextInsert_;
        x = ring[q & kRingMask];
        y = ring[(q + 1) & kRingMask];
        continue;
      }
      enter(head, chain, third, q & kWindowMask, h, 0);
      ++q;
      x = y;
      y = z;
    }
    if (before(nextInsert_, q)) nextInsert_ = q;
  }

  void insertIfNew(uint32_t q) {
    if (!before(q, nextInsert_) && filled_ - q >= kMinMatch) insert(q, hash3(bytesAt(q)));
  }

  // A run-marked candidate `distance` back while position p starts a run of `run` bytes equal to
  // b, of which `covered` (fewer than run) stand at the candidate: the distance at which the match
  // continues the earlier run. Sets `regular` unless the distance limit cut the alignment short.
  uint32_t alignRun(uint32_t p, uint32_t distance, uint32_t run, uint32_t covered, uint32_t limit,
                    uint8_t b, bool& regular) const {
    const uint32_t c = p - distance;
    uint32_t need = run - covered;
    const uint32_t room = limit - distance;
    regular = need <= room;
    if (!regular) {
      if (*bytesAt(p - 1) == b) return 1;
      need = room;
    }
    // Back from c a word at a time: the ring's mirror makes every 8 bytes from any ring index
    // contiguous. Bytes more than `need` back do not count.
    const uint64_t pattern = 0x0101010101010101u * b;
    for (uint32_t back = 0;; back += 8) {
      const uint32_t equal =
          uint32_t(std::countl_zero(load64(bytesAt(c - back - 8)) ^ pattern)) >> 3;
      if (back + equal >= need) return distance + need;
      if (equal < 8) return distance + back + equal;
    }
  }

  // The searches find the longest match for position p (hash h, lookahead L), examining at most
  // `budget` candidates: nearest first, as long as each is farther than the one before and within
  // the distance limit.

  // The search for a position that does not start a run, in two tight loops: one until the
  // first match of three bytes, one that then skips every candidate whose bytes at best - 1 and
  // best differ from the position's. A candidate `distance` back is taken while
  // lastDistance < distance <= limit, tested at once as limit - distance < limit - lastDistance.
  // With `enter` it also enters p under h (as insert would, p not starting a run): the walk
  // never reads p's own entries, and the head and its links are the ones it loads anyway.
  Match searchPlain(uint32_t p, uint32_t h, uint32_t lookahead, int budget, bool enter) {
    const uint32_t maxLength = std::min(lookahead, kMaxMatch);
    const uint8_t* const ring = window_;
    const uint16_t* const third = third_;
    const uint8_t* const cur = ring + (p & kRingMask);
    // historyAt(p) without its cap at the window size, which kWindowSize - lookahead already is.
    uint32_t limit = std::min(kWindowSize - lookahead, historyAtStart_ + (p - start_));
    if (mode_ & kModeHeader) limit = std::min(limit, kHeaderMaxDistance);
    const uint32_t stop = std::min<uint32_t>(e_.level_.niceLength, maxLength);
    const uint32_t prefix = load32(cur) & 0xFFFFFF;

    // `after` and `later` are the two entries that follow `entry`; the one after those is the
    // third entry of `entry`, so each load depends on one made three candidates earlier.
    uint32_t entry = head_[h];
    const uint32_t links = chain_[entry & kWindowMask];
    uint32_t after = links & 0xFFFF, later = links >> 16;
    if (enter) {
      chain_[p & kWindowMask] = entry | after << 16;
      third_[p & kWindowMask] = uint16_t(later);
      head_[h] = uint16_t(p & kWindowMask);
    }
    // A candidate's `left` is limit - distance modulo the window size, (entry + limit - p) &
    // kWindowMask: at distance 0 it is limit, beyond the limit more than limit, so neither passes.
    // Its ring index is then (p - limit + left) & kRingMask.
    const uint32_t shift = limit - p;
    const uint32_t base = p - limit;
    uint32_t room = limit;  // limit - lastDistance
    uint32_t best = 0, bestLeft = 0;
    for (;;) {
      const uint32_t left = (entry + shift) & kWindowMask;
      if (left >= room) return {0, 0};
      room = left;
      const uint8_t* cand = ring + ((base + left) & kRingMask);
      const uint32_t next = after;
      after = later;
      later = third[entry & kWindowMask];
      entry = next;
      if ((load32(cand) & 0xFFFFFF) == prefix) {
        best = kMinMatch + matchLength(cur + 3, cand + 3, maxLength - 3);
        bestLeft = left;
        if (best >= stop || --budget <= 0) return {best, limit - bestLeft};
        break;
      }
      budget -= 2;  // a hash collision costs double
      if (budget <= 0) return {0, 0};
    }
    for (;;) {
      const uint16_t scanEnd = load16(cur + best - 1);
      const uint8_t* const ringAtBest = ring + best - 1;
      for (;;) {
        const uint32_t left = (entry + shift) & kWindowMask;
        if (left >= room) return {best, limit - bestLeft};
        room = left;
        const uint32_t at = (base + left) & kRingMask;
        const uint32_t next = after;
        after = later;
        later = third[entry & kWindowMask];
        entry = next;
        if (__builtin_expect(load16(ringAtBest + at) == scanEnd, 0)) {
          const uint8_t* cand = ring + at;
          if ((load32(cand) & 0xFFFFFF) == prefix) {
            const uint32_t length = kMinMatch + matchLength(cur + 3, cand + 3, maxLength - 3);
            if (length > best) {
              best = length;
              bestLeft = left;
              if (best >= stop || --budget <= 0) return {best, limit - bestLeft};
              break;
            }
          } else if (--budget == 0) {  // a positive budget runs out exactly at 0
            return {best, limit - bestLeft};
          }
        }
        if (--budget == 0) return {best, limit - bestLeft};
      }
    }
  }

  // The search for a position that starts a run: run-marked candidates are aligned with the run.
  Match searchRun(uint32_t p, uint32_t h, uint32_t lookahead, int budget) const {
    const uint32_t maxLength = std::min(lookahead, kMaxMatch);
    const uint8_t* cur = bytesAt(p);
    uint32_t limit = std::min(kWindowSize - lookahead, historyAt(p));
    if (mode_ & kModeHeader) limit = std::min(limit, kHeaderMaxDistance);
    const uint32_t stop = std::min<uint32_t>(e_.level_.niceLength, maxLength);
    const uint32_t prefix = load32(cur) & 0xFFFFFF;
    const uint8_t b = cur[0];
    const uint32_t run = runLength(cur, maxLength);

    uint32_t entry = head_[h];
    // The rest of a run is entered before coding reaches it: skip back over those positions.
    const uint32_t entered = before(p, nextInsert_) ? nextInsert_ - p : 0;
    for (uint32_t lastAhead = kWindowSize;;) {
      const uint32_t ahead = (entry - p) & kWindowMask;
      if (ahead >= entered || ahead >= lastAhead) break;
      lastAhead = ahead;
      entry = chain_[entry & kWindowMask] & 0xFFFF;
    }
    // As in the plain search, the two entries after `entry` are at hand and the third entry of
    // `entry` gives the one after those.
    const uint32_t links = chain_[entry & kWindowMask];
    uint32_t after = links & 0xFFFF, later = links >> 16;
    const auto step = [&](uint32_t c) {
      entry = after;
      after = later;
      later = third_[c];
    };
    uint32_t best = 0, bestDistance = 0, lastDistance = 0;
    while (budget > 0) {
      const uint32_t c = entry & kWindowMask;
      const uint32_t distance = (p - c) & kWindowMask;
      // Stop unless lastDistance < distance <= limit.
      if (distance - lastDistance - 1 >= limit - lastDistance) break;
      lastDistance = distance;
      --budget;
      const uint32_t marked = entry & kRunMark;
      step(c);
      const uint8_t* cand = bytesAt(p - distance);
      if (marked && cand[0] == b) {
        // How many bytes equal to b stand right before the candidate and from it, as far as
        // 16 each tell.
        const uint32_t back = std::countl_one(equalMask16(bytesAt(p - distance - 16), b));
        uint32_t covered = std::min<uint32_t>(std::countr_one(equalMask16(cand, b)), run);
        if (covered == 16 && run > 16) covered = runLength(cand, run);
        uint32_t aligned = distance;
        bool regular = true;
        if (covered < run) {
          const uint32_t need = run - covered;
          if (need <= limit - distance && (need <= back || back < 16))
            aligned = distance + std::min(need, back);
          else
            aligned = alignRun(p, distance, run, covered, limit, b, regular);
        }
        const uint32_t length = matchLength(cur, bytesAt(p - aligned), maxLength);
        const bool better = length > best && length >= kMinMatch;
        best = better ? length : best;
        bestDistance = better ? aligned : bestDistance;
        if (best >= stop) break;
        // An alignment the distance limit cut short is weighed afresh at the next candidate.
        if (!regular) continue;
        // The candidates that follow one byte back each in the same earlier run cannot beat
        // best: short of that run's end by less than `run`, each aligns to the same start as
        // this one; farther in, the match has exactly `run` bytes, which best already reaches
        // (this candidate's match had at least `run` bytes, unless the earlier run is shorter
        // than `run` and so ends before the candidates get that far). Their entries are known
        // before they are loaded, so the loads need not wait for each other.
        while (budget > 0) {
          const uint32_t d = lastDistance + 1;
          const uint32_t expected = runEntry(p - d);
          if (entry != expected || lastDistance >= limit || *bytesAt(p - d) != b) break;
          lastDistance = d;
          --budget;
          step(expected & kWindowMask);
        }
        continue;
      }
      // Other candidates are few: the position's bytes at best - 1 and best are read for each.
      if (best >= kMinMatch) {
        if (load16(cand + best - 1) != load16(cur + best - 1)) continue;
      }
      if ((load32(cand) & 0xFFFFFF) != prefix) {
        --budget;  // a hash collision costs double
        continue;
      }
      const uint32_t length = kMinMatch + matchLength(cur + 3, cand + 3, maxLength - 3);
      if (length > best) {
        best = length;
        bestDistance = distance;
        if (best >= stop) break;
      }
    }
    if (best < kMinMatch) return {0, 0};
    return {best, bestDistance};
  }

  // Lazy evaluation over the whole input. Returns false as soon as the output is known not to fit.
  // What every position reads is kept in locals: as far as the compiler knows, each store to the
  // tables could change the members.
  bool codeInput() {
    const CompressLevel level = e_.level_;
    uint32_t* const symbols = e_.symbols_;
    const uint32_t end = end_;
    const bool split = !(mode_ & kModeNoSplit);
    uint32_t p = start_;
    bool pending = false;
    Match held{0, 0};
    uint32_t heldMax = 0;
    while (p != end) {
      if (filled_ - p < kLookahead && filled_ != end) fillTo(p + kFillAhead);
      const uint32_t lookahead = std::min(end - p, kLookahead);
      const uint32_t maxLength = std::min(lookahead, kMaxMatch);
      Match cur{0, 0};
      bool search = maxLength >= kMinMatch;
      int budget = level.chainBudget;
      if (pending && held.length >= kMinMatch) {
        if (held.length >= level.lazyLimit || held.length >= heldMax || lookahead < held.length ||
            held.length >= level.niceLength)
          search = false;
        else if (held.length >= level.goodLength)
          budget = level.reducedBudget;
      }
      if (lookahead >= kMinMatch) {
        const uint32_t h = hash3(bytesAt(p));
        // The next position's chain head on its way while this position is searched; only asked
        // for, so that nothing waits for it.
        if (lookahead > kMinMatch) __builtin_prefetch(head_ + hash3(bytesAt(p + 1)));
        const bool enter = !before(p, nextInsert_);
        const uint8_t* const bytes = bytesAt(p);
        if (!search || (bytes[1] == bytes[0] && bytes[2] == bytes[0])) {
          if (search) cur = searchRun(p, h, lookahead, budget);
          if (enter) insert(p, h);
        } else {
          // The search enters the position itself.
          cur = searchPlain(p, h, lookahead, budget, enter);
          if (enter) nextInsert_ = p + 1;
        }
        if (search) {
          ++searched_;
          searchedHigh_ += bytes[0] >> 7;
        }
      }
      if (pending && held.length >= kMinMatch &&
          !(cur.length > held.length ||
            (cur.length == held.length && cur.distance < held.distance))) {
        const uint32_t from = p - 1;
        if (!addMatch(symbols, split, from, held.length, held.distance)) return false;
        const uint32_t to = from + held.length;
        insertRange(p + 1, to);
        p = to;
        pending = false;
      } else {
        if (pending && !addLiteral(symbols, p - 1)) return false;
        pending = true;
        held = cur;
        heldMax = maxLength;
        ++p;
      }
    }
    if (pending && !addLiteral(symbols, p - 1)) return false;
    return true;
  }

  // A block full of symbols is a whole number of the literal watch's steps, so that only a symbol
  // count at such a step can end a block after a literal.
  static constexpr uint32_t kLiteralWatchStep = 64;
  static_assert(kBlockSymbols % kLiteralWatchStep == 0);

  bool addLiteral(uint32_t* symbols, uint32_t at) {
    const uint8_t byte = *bytesAt(at);
    const uint32_t count = symbolCount_ + 1;
    literals_.add(byte);
    coded_ = at + 1;
    symbolCount_ = count;
    symbols[count - 1] = uint32_t(byte) << 16;
    if (count % kLiteralWatchStep != 0) return true;
    return afterSymbol();
  }

  bool addMatch(uint32_t* symbols, bool split, uint32_t at, uint32_t length, uint32_t distance) {
    const uint32_t lengthCode = kCodes.lengthCode[length];
    const uint32_t distanceCode = distanceCodeOf(distance);
    const uint32_t count = symbolCount_ + 1;
    literals_.add(kFirstLengthCode + lengthCode);
    distances_.add(distanceCode);
    coded_ = at + length;
    symbolCount_ = count;
    symbols[count - 1] = distance | (length - kMinMatch) << 16 | distanceCode << 24;
    if (split && at + length != end_) {
      // Text-like input (few bytes with the top bit set) gets the lower threshold.
      const uint32_t threshold = searchedHigh_ * 8 < searched_ ? 480 : 960;
      const uint32_t endAt = distances_.watch(threshold, 6, count);
      if (endAt) return endBlockAt(endAt);
    }
    if (count % kLiteralWatchStep != 0) return true;
    return afterSymbol();
  }

  // After a symbol that leaves a whole number of watch steps, once the distances had their say:
  // ends the block where the literal statistics say so, or when it is full and input remains.
  __attribute__((noinline)) bool afterSymbol() {
    const bool more = coded_ != end_;
    if (!(mode_ & kModeNoSplit) && more) {
      const uint32_t endAt = literals_.watch(960, 3, symbolCount_);
      if (endAt) return endBlockAt(endAt);
    }
    if (symbolCount_ == kBlockSymbols && more) return endBlockAt(symbolCount_);
    return true;
  }

  // Writes the first `count` symbols as a block; the rest start the next block.
  bool endBlockAt(uint32_t count) {
    CodeCounts<kLiteralLengthCodes> carriedLiterals;
    CodeCounts<kDistanceCodes> carriedDistances;
    carriedLiterals.clear();
    carriedDistances.clear();
    uint32_t carriedBytes = 0, carriedHigh = 0;
    for (uint32_t i = count; i < symbolCount_; ++i) {
      const uint32_t s = e_.symbols_[i];
      const uint32_t code = (s >> 16) & 0xFF;
      if ((s & 0xFFFF) == 0) {
        carriedLiterals.freq[code]++;
        carriedBytes += 1;
      } else {
        carriedLiterals.freq[kFirstLengthCode + kCodes.lengthCode[code + kMinMatch]]++;
        carriedDistances.freq[s >> 24]++;
        carriedBytes += code + kMinMatch;
      }
    }
    // The first byte of every carried symbol, for the count of searched bytes with the top bit.
    const uint8_t* bytes = input_ + (coded_ - carriedBytes - start_);
    for (uint32_t i = count; i < symbolCount_; ++i) {
      const uint32_t s = e_.symbols_[i];
      carriedHigh += *bytes >> 7;
      bytes += (s & 0xFFFF) == 0 ? 1 : ((s >> 16) & 0xFF) + kMinMatch;
    }
    for (int i = 0; i < kLiteralLengthCodes; ++i) literals_.freq[i] -= carriedLiterals.freq[i];
    for (int i = 0; i < kDistanceCodes; ++i) distances_.freq[i] -= carriedDistances.freq[i];
    const uint32_t blockBytes = (coded_ - blockStart_) - carriedBytes;
    writeBlock(count, blockBytes, false);
    if (writer_.full()) return false;

    const uint32_t carried = symbolCount_ - count;
    std::memmove(e_.symbols_, e_.symbols_ + count, carried * sizeof(uint32_t));
    symbolCount_ = carried;
    blockStart_ += blockBytes;
    std::copy(carriedLiterals.freq, carriedLiterals.freq + kLiteralLengthCodes, literals_.freq);
    std::copy(carriedDistances.freq, carriedDistances.freq + kDistanceCodes, distances_.freq);
    literals_.resum();
    distances_.resum();
    searched_ = carried;
    searchedHigh_ = carriedHigh;
    return true;
  }

  // Run-length codes the code lengths of both trees as one sequence and builds the code-length
  // code; fills everything the dynamic block header needs.
  static void describeTrees(const uint8_t* literalBits, const uint8_t* distanceBits,
                            TreeHeader& h) {
    h.literalCount = kLiteralLengthCodes;
    while (h.literalCount > kFirstLengthCode && literalBits[h.literalCount - 1] == 0)
      --h.literalCount;
    h.distanceCount = kDistanceCodes;
    while (h.distanceCount > 1 && distanceBits[h.distanceCount - 1] == 0) --h.distanceCount;

    // Behind the lengths, 8 bytes no length equals, so that runs are measured a word at a time.
    uint8_t sequence[kLiteralLengthCodes + kDistanceCodes + 8];
    const int total = h.literalCount + h.distanceCount;
    std::copy(literalBits, literalBits + h.literalCount, sequence);
    std::copy(distanceBits, distanceBits + h.distanceCount, sequence + h.literalCount);
    std::memset(sequence + total, 0xFF, 8);

    uint32_t freq[kCodeLengthCodes] = {};
    h.items = 0;
    auto emit = [&](uint8_t symbol, uint8_t extra) {
      h.item[h.items] = symbol;
      h.extra[h.items++] = extra;
      freq[symbol]++;
    };
    for (int i = 0; i < total;) {
      const uint8_t value = sequence[i];
      const uint64_t pattern = 0x0101010101010101u * value;
      int run = 0;
      for (;;) {
        const uint64_t differ = load64(sequence + i + run) ^ pattern;
        if (differ) {
          run += __builtin_ctzll(differ) >> 3;
          break;
        }
        run += 8;
      }
      i += run;
      int left = run;
      if (value == 0) {
        while (left >= 3) {
          if (left >= 11) {
            const int n = std::min(left, 138);
            emit(18, uint8_t(n - 11));
            left -= n;
          } else {
            emit(17, uint8_t(left - 3));
            left = 0;
          }
        }
      } else {
        emit(value, 0);
        --left;
        while (left >= 3) {
          const int n = std::min(left, 6);
          emit(16, uint8_t(n - 3));
          left -= n;
        }
      }
      while (left-- > 0) emit(value, 0);
    }
    buildCodeLengths(freq, kCodeLengthCodes, kMaxCodeLengthBits, h.codeLengthBits);
    int usedCodes = 0;
    for (int s = 0; s < kCodeLengthCodes; ++s) usedCodes += h.codeLengthBits[s] != 0;
    if (usedCodes == 1) {
      // A code-length code must be complete: give the one symbol a partner.
      for (int s = 0; s < kCodeLengthCodes; ++s)
        if (h.codeLengthBits[s] == 0) {
          h.codeLengthBits[s] = 1;
          break;
        }
    }
    assignCodes(h.codeLengthBits, kCodeLengthCodes, h.codeLengthCode);
    h.codeLengthCount = kCodeLengthCodes;
    while (h.codeLengthCount > 4 && h.codeLengthBits[kCodeLengthOrder[h.codeLengthCount - 1]] == 0)
      --h.codeLengthCount;
    uint32_t bits = 14 + 3 * uint32_t(h.codeLengthCount);
    for (int s = 0; s < kCodeLengthCodes; ++s) bits += freq[s] * h.codeLengthBits[s];
    for (int s = 16; s < 19; ++s) bits += freq[s] * kRepeatExtraBits[s - 16];
    h.bits = bits;
  }

  // Writes the first `count` symbols (covering `bytes` input bytes from blockStart_) as one block,
  // in the cheapest of the three codings. literals_ and distances_ hold exactly their counts.
  void writeBlock(uint32_t count, uint32_t bytes, bool final) {
    uint32_t* lit = literals_.freq;
    const uint32_t* dist = distances_.freq;
    lit[kEndOfBlock] = 1;

    uint64_t extraBits = 0;
    for (int i = 0; i < 29; ++i) extraBits += uint64_t(lit[kFirstLengthCode + i]) * kLengthExtra[i];
    for (int i = 0; i < kDistanceCodes; ++i) extraBits += uint64_t(dist[i]) * kDistanceExtra[i];

    uint64_t fixedBits = extraBits;
    for (int s = 0; s < kLiteralLengthCodes; ++s)
      fixedBits += uint64_t(lit[s]) * kCodes.fixedLiteralBits[s];
    for (int d = 0; d < kDistanceCodes; ++d) fixedBits += uint64_t(dist[d]) * kFixedDistanceLength;

    uint8_t literalBits[kLiteralLengthCodes], distanceBits[kDistanceCodes];
    buildCodeLengths(lit, kLiteralLengthCodes, kMaxCodeBits, literalBits);
    buildCodeLengths(dist, kDistanceCodes, kMaxCodeBits, distanceBits);
    uint64_t dynamicBits = extraBits;
    for (int s = 0; s < kLiteralLengthCodes; ++s) dynamicBits += uint64_t(lit[s]) * literalBits[s];
    for (int d = 0; d < kDistanceCodes; ++d) dynamicBits += uint64_t(dist[d]) * distanceBits[d];
    TreeHeader header;
    describeTrees(literalBits, distanceBits, header);

    const uint64_t storedCost = uint64_t(bytes) + 4;
    const uint64_t fixedCost = (fixedBits + 7) / 8;
    const uint64_t dynamicCost = (dynamicBits + 7) / 8 + (header.bits + 7) / 8;
    lit[kEndOfBlock] = 0;

    const uint32_t last = final ? 1 : 0;
    if (dynamicCost < fixedCost && dynamicCost < storedCost) {
      uint16_t literalCode[kLiteralLengthCodes], distanceCode[kDistanceCodes];
      assignCodes(literalBits, kLiteralLengthCodes, literalCode);
      assignCodes(distanceBits, kDistanceCodes, distanceCode);
      writer_.put(last | kDynamicBlock << 1, 3);
      writer_.put(uint32_t(header.literalCount - kFirstLengthCode), 5);
      writer_.put(uint32_t(header.distanceCount - 1), 5);
      writer_.put(uint32_t(header.codeLengthCount - 4), 4);
      for (int i = 0; i < header.codeLengthCount; ++i)
        writer_.put(header.codeLengthBits[kCodeLengthOrder[i]], 3);
      for (int i = 0; i < header.items; ++i) {
        const uint8_t s = header.item[i];
        writer_.put(header.codeLengthCode[s], header.codeLengthBits[s]);
        if (s >= 16) writer_.put(header.extra[i], kRepeatExtraBits[s - 16]);
      }
      SymbolCodes c;
      makeSymbolCodes(literalCode, literalBits, distanceCode, distanceBits, c);
      writeSymbols(count, c);
    } else if (fixedCost <= dynamicCost && fixedCost < storedCost) {
      static constexpr uint8_t kFixedDistanceBits[kDistanceCodes] = {
          5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
      writer_.put(last | kFixedBlock << 1, 3);
      SymbolCodes c;
      makeSymbolCodes(kCodes.fixedLiteralCode, kCodes.fixedLiteralBits, kCodes.fixedDistanceCode,
                      kFixedDistanceBits, c);
      writeSymbols(count, c);
    } else {
      writer_.put(last | kStoredBlock << 1, 3);
      writer_.alignToByte();
      writer_.put(bytes & 0xFFFF, 16);
      writer_.put(~bytes & 0xFFFF, 16);
      writer_.putBytes(input_ + (blockStart_ - start_), bytes);
    }
  }

  // Symbols at the end of a block that always take the bit writer's careful path.
  static constexpr uint32_t kSlowTail = 64;

  // A block's codes as the symbol writer uses them, so that every symbol costs the same lookups
  // whether it is a literal or a match. `first`: per literal byte (0-255) and per match length
  // (256 + length - 3) its code, a length's extra bits in place, | the input bytes it stands for
  // << 32 | its bits << 56. `distance`: [0] for a literal, which has none (all zero); [1 + d] for
  // distance code d what to add to distance << bits to get the code with the extra bits in place
  // (modulo 2^32) | bits << 32 | bits with the extra bits << 56. Bit 55 is set in the entry of
  // length 3 and in those of the distance codes at which three literals might cost less than the
  // match: where both are set, the symbol writer compares. `literalCost`: per byte its bits, or
  // more than any match when it has no code.
  static constexpr uint32_t kTradeBit = 55;
  struct SymbolCodes {
    uint64_t first[256 + kMaxMatch - kMinMatch + 1];
    uint64_t distance[1 + kDistanceCodes];
    uint8_t literalCost[256];
    uint16_t endCode;
    uint8_t endBits;
  };

  static void makeSymbolCodes(const uint16_t* literalCode, const uint8_t* literalBits,
                              const uint16_t* distanceCode, const uint8_t* distanceBits,
                              SymbolCodes& c) {
    uint32_t cheapest = 64;
    for (int s = 0; s < 256; ++s) {
      c.first[s] = literalCode[s] | uint64_t(1) << 32 | uint64_t(literalBits[s]) << 56;
      c.literalCost[s] = literalBits[s] ? literalBits[s] : 64;
      cheapest = std::min<uint32_t>(cheapest, c.literalCost[s]);
    }
    // Code by code, so that 258, also within the reach of the one before, gets its own last.
    uint64_t* const length = c.first + 256 - kMinMatch;
    for (int lcode = 0; lcode < 29; ++lcode) {
      const uint32_t bits = literalBits[kFirstLengthCode + lcode];
      const uint64_t code =
          literalCode[kFirstLengthCode + lcode] | uint64_t(bits + kLengthExtra[lcode]) << 56;
      const uint32_t base = kLengthBase[lcode];
      for (uint32_t extra = 0; extra < 1u << kLengthExtra[lcode]; ++extra)
        length[base + extra] = code | extra << bits | uint64_t(base + extra) << 32;
    }
    length[kMinMatch] |= uint64_t(1) << kTradeBit;
    const uint32_t three = literalBits[kFirstLengthCode];  // length 3 has no extra bits
    c.distance[0] = 0;
    for (int d = 0; d < kDistanceCodes; ++d) {
      const uint32_t bits = distanceBits[d];
      const uint32_t total = bits + kDistanceExtra[d];
      const uint32_t offset = distanceCode[d] - (uint32_t(kDistanceBase[d]) << bits);
      const uint64_t mayTrade = 3 * cheapest <= three + total;
      c.distance[1 + d] =
          offset | uint64_t(bits) << 32 | mayTrade << kTradeBit | uint64_t(total) << 56;
    }
    c.endCode = literalCode[kEndOfBlock];
    c.endBits = literalBits[kEndOfBlock];
  }

  // The bits of one symbol (a literal, or a length and distance) in `value`, at most 48; returns
  // their count and moves `bytes` past the input the symbol stands for. A match of three bytes
  // becomes three literals instead when they cost no more bits and all three have codes.
  __attribute__((always_inline)) static uint32_t symbolBits(uint32_t s, const uint8_t*& bytes,
                                                            const SymbolCodes& c, uint64_t& value) {
    const uint32_t distance = s & 0xFFFF;
    const uint32_t match = distance != 0;
    const uint64_t f = c.first[((s >> 16) & 0xFF) | match << 8];
    const uint64_t d = c.distance[(s >> 24) + match];
    const uint32_t firstBits = uint32_t(f >> 56);
    const uint32_t distanceValue = (distance << (uint32_t(d >> 32) & 31)) + uint32_t(d);
    value = uint32_t(f) | uint64_t(distanceValue) << (firstBits & 63);
    uint32_t bits = firstBits + uint32_t(d >> 56);
    bytes += uint16_t(f >> 32);
    if (__builtin_expect((f & d) >> kTradeBit & 1, 0)) {
      const uint8_t* const at = bytes - kMinMatch;
      const uint32_t cost =
          uint32_t(c.literalCost[at[0]]) + c.literalCost[at[1]] + c.literalCost[at[2]];
      if (cost <= bits) {
        const uint32_t bits0 = c.literalCost[at[0]], bits1 = c.literalCost[at[1]];
        value = uint32_t(c.first[at[0]]) | uint64_t(uint32_t(c.first[at[1]])) << bits0 |
                uint64_t(uint32_t(c.first[at[2]])) << (bits0 + bits1);
        bits = cost;
      }
    }
    return bits;
  }

  void writeSymbols(uint32_t count, const SymbolCodes& c) {
    const uint32_t* symbols = e_.symbols_;
    const uint8_t* bytes = input_ + (blockStart_ - start_);  // those of symbol i
    // A local writer, whose fields can stay in registers: every byte stored could alias the
    // members as far as the compiler knows.
    BitWriter w = writer_;
    const uint32_t start = w.position();
    uint32_t i = 0;
    while (count > kSlowTail + i) {
      const uint32_t n = std::min(count - kSlowTail - i, w.startFast());
      if (n == 0) break;
      const uint32_t* next = symbols + i;
      w.addFast(n, [&](uint64_t& value) { return symbolBits(*next++, bytes, c, value); });
      i += n;
    }
    w.endFast(start);
    for (; i < count; ++i) {
      uint64_t value;
      const uint32_t bits = symbolBits(symbols[i], bytes, c, value);
      w.putLong(value, bits);
    }
    w.put(c.endCode, c.endBits);
    writer_ = w;
  }

  CompressEngine& e_;
  uint8_t* const window_;
  uint16_t* const head_;
  uint32_t* const chain_;
  uint16_t* const third_;
  const uint8_t* const input_;
  const uint32_t start_;
  const uint32_t end_;
  uint32_t filled_;
  const uint32_t historyAtStart_;
  uint32_t nextInsert_;
  const int mode_;
  BitWriter writer_;

  uint32_t symbolCount_ = 0;
  uint32_t blockStart_;  // position of the first byte the current block covers
  uint32_t coded_;       // position of the first byte not yet in a symbol
  CodeCounts<kLiteralLengthCodes> literals_;
  CodeCounts<kDistanceCodes> distances_;
  uint32_t searched_ = 0;      // positions searched in this block
  uint32_t searchedHigh_ = 0;  // of which the byte has its top bit set
};

// ---- Engine ----------------------------------------------------------------------------------

bool CompressEngine::init(int row) {
  release();
  head_ = static_cast<uint16_t*>(std::calloc(kWindowSize, sizeof(uint16_t)));
  chain_ = static_cast<uint32_t*>(std::calloc(kWindowSize, sizeof(uint32_t)));
  third_ = static_cast<uint16_t*>(std::calloc(kWindowSize, sizeof(uint16_t)));
  symbols_ = static_cast<uint32_t*>(std::malloc(kBlockSymbols * sizeof(uint32_t)));
  window_ = static_cast<uint8_t*>(std::calloc(kRingSize + kWindowMirror, 1));
  if (!head_ || !chain_ || !third_ || !symbols_ || !window_) {
    release();
    return false;
  }
  level_ = kCompressLevels[row == 1 ? 1 : 0];
  position_ = 0;
  history_ = 0;
  nextInsert_ = 0;
  return true;
}

bool CompressEngine::reset(int row) {
  if (!head_) return init(row);
  if (history_ < kWindowSize) {
    // The sequence so far is shorter than the window: it entered only its own positions, so only
    // their chain entries and the heads of their hashes need clearing.
    const uint32_t entered = position_;
    std::memset(chain_, 0, entered * sizeof(uint32_t));
    std::memset(third_, 0, entered * sizeof(uint16_t));
    if (entered <= kRehashLimit) {
      for (uint32_t q = 0; q + 2 < entered; ++q) head_[hash3(window_ + q)] = 0;
    } else {
      std::memset(head_, 0, kWindowSize * sizeof(uint16_t));
    }
  } else {
    std::memset(chain_, 0, kWindowSize * sizeof(uint32_t));
    std::memset(third_, 0, kWindowSize * sizeof(uint16_t));
    std::memset(head_, 0, kWindowSize * sizeof(uint16_t));
  }
  // The window's bytes stay: nothing reads them before the sequence has written them again.
  level_ = kCompressLevels[row == 1 ? 1 : 0];
  position_ = 0;
  history_ = 0;
  nextInsert_ = 0;
  return true;
}

void CompressEngine::release() {
  std::free(head_);
  std::free(chain_);
  std::free(third_);
  std::free(symbols_);
  std::free(window_);
  head_ = nullptr;
  chain_ = nullptr;
  third_ = nullptr;
  symbols_ = nullptr;
  window_ = nullptr;
}

int32_t CompressEngine::compress(const uint8_t* input, uint32_t length, uint8_t* output,
                                 uint32_t outputSize, int mode) {
  CompressPass pass(*this, input, length, output, outputSize, mode);
  return pass.run();
}

}  // namespace vrnk::deflate
