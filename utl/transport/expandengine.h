// The DEFLATE expander engine behind CCPExpandor: a resumable decoder of raw DEFLATE streams over
// caller-supplied input and output buffers. It stops wherever input runs out or the output is
// full and continues there on the next call, and keeps a 32 KB window of history across calls and
// across streams. Every malformed stream ends in kDataError; nothing is read or written outside
// the buffers it was given.
#pragma once

#include <cstdint>

#include "deflateformat.h"

namespace vrnk::deflate {

enum class ExpandStatus {
  kStreamEnd,   // the final block ended; the next call starts a new stream
  kNeedInput,   // every input byte was taken and the stream goes on
  kOutputFull,  // a byte had to be written and the output had no room
  kDataError,   // the stream is malformed; the engine must be initialised again
};

struct ExpandResult {
  ExpandStatus status;
  uint32_t consumed;  // input bytes taken (bytes only read ahead are given back)
  uint32_t produced;  // output bytes written
};

// Decoding tables: a direct table indexed by the next 11 bits (literal/length) or 8 bits
// (distance), with sub-tables for the longer codes. A sub-table of b index bits under a complete
// code holds at least b + 1 codes, so its entries per code are at most 16 / 5 (b <= 4) for
// literal/length and 128 / 8 (b <= 7) for distance codes.
constexpr uint32_t kLiteralRootBits = 11;
constexpr uint32_t kDistanceRootBits = 8;
constexpr uint32_t kCodeLengthRootBits = 7;  // no code-length code is longer: no sub-tables
constexpr uint32_t kLiteralTableSize = (1u << kLiteralRootBits) + 288 * 16 / 5 + 4;
constexpr uint32_t kDistanceTableSize = (1u << kDistanceRootBits) + 32 * 16;
constexpr uint32_t kCodeLengthTableSize = 1u << kCodeLengthRootBits;

// Makes every engine run the fast loop built for any processor of the family even where the one
// built for BMI2 could run, so that tests can hold the two against each other. Off at start.
void usePlainFastLoop(bool on);

class ExpandEngine {
 public:
  ExpandEngine() = default;
  ~ExpandEngine() { release(); }
  ExpandEngine(const ExpandEngine&) = delete;
  ExpandEngine& operator=(const ExpandEngine&) = delete;

  // Allocates the window and the tables from the C heap, or keeps those it has, and starts at the
  // beginning of a stream with no history. Returns false when memory is short; nothing stays
  // allocated.
  bool init();
  void release();

  // Decodes from `input` into `output` until the input is used up, the output is full, the stream
  // ends or an error is found. `mode` kModeHeader skips the first 16 bits of a stream.
  // Requires: init succeeded and no earlier call reported kDataError.
  ExpandResult expand(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t outputSize,
                      int mode);

 private:
  friend class ExpandPass;

  enum class Step : uint8_t {
    kStreamStart,
    kBlockHeader,
    kStoredHeader,
    kStoredData,
    kTreeSizes,
    kCodeLengthCode,
    kCodeLengths,
    kSymbol,
    kDistance,
    kCopy,
    kLiteral,
    kStreamDone,
  };

  uint8_t* window_ = nullptr;   // [kWindowSize], circular
  uint32_t* tables_ = nullptr;  // literal/length, distance and code-length tables, in that order
  uint32_t windowNext_ = 0;     // window index the next byte goes to
  uint32_t history_ = 0;        // bytes in the window (expanded since init, at most 32 KB)
  bool fixedLoaded_ = false;    // the tables hold the fixed codes
  bool shortCopies_ = false;    // copies over 16 bytes are rare in the current block

  Step step_ = Step::kStreamStart;
  bool finalBlock_ = false;
  uint64_t bits_ = 0;  // bit buffer, least significant bit first; zero above bitCount_
  uint32_t bitCount_ = 0;

  uint32_t storedLeft_ = 0;  // bytes left of a stored block
  uint32_t copyLength_ = 0;  // bytes left of a copy, or the length awaiting its distance
  uint32_t copyDistance_ = 0;
  uint8_t literal_ = 0;  // a literal decoded while the output was full

  // A dynamic block header in progress.
  uint16_t literalCount_ = 0;
  uint16_t distanceCount_ = 0;
  uint16_t codeLengthCount_ = 0;
  uint16_t lengthsRead_ = 0;
  uint8_t lengths_[288 + 32 + 16] = {};  // with room for the words of a run
};

}  // namespace vrnk::deflate
