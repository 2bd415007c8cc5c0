// The DEFLATE compressor engine behind CCPCompressor: a 3-byte hash with head and link tables over
// a 32 KB circular window, lazy match evaluation with run marks, blocks that end where the symbol
// statistics change, and a per-block choice of stored, fixed or dynamic coding by exact cost.
// The window, the hash chains and the history survive from one call to the next.
#pragma once

#include <cstdint>

#include "deflateformat.h"

namespace vrnk::deflate {

// One row of search parameters.
struct CompressLevel {
  uint16_t chainBudget;    // hash-chain candidates examined at one position
  uint16_t niceLength;     // a match this long ends the search
  uint16_t reducedBudget;  // budget when the pending match is at least goodLength
  uint16_t goodLength;
  uint16_t lazyLimit;  // the next position is tried only while the pending match is shorter
};

inline constexpr CompressLevel kCompressLevels[2] = {
    {32, 258, 16, 11, 258},   // row 0: what CCPCompressor uses
    {512, 258, 32, 78, 258},  // row 1: slower, for callers that want the last bytes
};

constexpr uint32_t kBlockSymbols = 15360;  // symbols one block collects at most
constexpr uint32_t kLookahead = 260;       // bytes kept ahead of the coding position
// The window's bytes live in a ring of twice the window size, so that input can be copied in ahead
// of the coding position in large pieces without overwriting history a match may still reach.
constexpr uint32_t kRingSize = 2 * kWindowSize;
constexpr uint32_t kRingMask = kRingSize - 1;
constexpr uint32_t kWindowMirror = 257;  // copy of the ring's first bytes behind its end
constexpr uint16_t kRunMark = 0x8000;    // hash entry of a position inside a run of equal bytes

class CompressEngine {
 public:
  // The engine holds no buffers until init.
  CompressEngine() = default;
  ~CompressEngine() { release(); }
  CompressEngine(const CompressEngine&) = delete;
  CompressEngine& operator=(const CompressEngine&) = delete;

  // Allocates the buffers (about 384 KB) from the C heap and starts an empty history with the
  // parameters of `row` (0 or 1). Returns false when memory is short; nothing stays allocated.
  bool init(int row);
  // Starts an empty history with the parameters of `row` as init does, but in the buffers it
  // has: only the table entries the earlier sequence wrote are cleared. Allocates (as init) when
  // it has none. The output that follows is the same as after init.
  bool reset(int row);
  // Frees the buffers; init may follow.
  void release();

  // Compresses all `length` bytes of `input` into one complete stream (last block final) at
  // `output`, with history from the earlier calls since init. `mode` may add kModeNoSplit and
  // kModeHeader. The stream must fit in `outputSize` - 4 bytes, since the bit writer stores whole
  // 32-bit words; nothing is ever written at or past `output + outputSize`. Returns the stream's
  // length, or -1 when it does not fit (the history then no longer matches any expander's, so the
  // caller must init or reset again).
  // Requires: init succeeded; `length` <= 65,535 (a stored block holds at most that much).
  int32_t compress(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t outputSize,
                   int mode);

 private:
  friend class CompressPass;

  // Hash chains hold 15-bit window offsets (position mod 32 KB); since every match is shorter than
  // 32 KB back, the offset and the current position give the candidate's position.
  uint16_t* head_ = nullptr;  // [kWindowSize] most recent window offset per hash, run-marked
  // [kWindowSize] per offset the previous offset with the same hash (low half) and the one
  // before that (high half), so that chain walks need not wait for each load.
  uint32_t* chain_ = nullptr;
  // [kWindowSize] per offset the entry after those two, so that the walk of a chain need not
  // wait for each load.
  uint16_t* third_ = nullptr;
  // [kBlockSymbols] a literal: its byte << 16; a match: distance | (length - 3) << 16 |
  // distance code << 24.
  uint32_t* symbols_ = nullptr;
  uint8_t* window_ = nullptr;    // [kRingSize + kWindowMirror]
  CompressLevel level_{};
  uint32_t position_ = 0;    // position of the next byte; its low 15 bits index the window
  uint32_t history_ = 0;     // bytes before position_ that matches may refer to, at most 32 KB
  uint32_t nextInsert_ = 0;  // first position not yet entered into the hash chains
};

}  // namespace vrnk::deflate
