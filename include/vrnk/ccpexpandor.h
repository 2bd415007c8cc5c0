// CCPExpandor: expands raw DEFLATE streams (no zlib or gzip wrapper), such as the compressed data
// items CCPCompressor writes. It keeps its 32 KB window from one stream to the next, so the items
// of one compressor are expanded in order by one expander, and a stream may be fed in pieces.
// Not thread-safe: an expander belongs to one thread at a time.
#pragma once

#include "vrnk/export.h"

struct CCPExpandorState;

class VRNK_EXPORT CCPExpandor {
 public:
  // What Expand returns on failure.
  static constexpr unsigned short kFailed = 0xFFFF;

  // A new expander without engine state (call Init before Expand), or null when memory is short.
  // The caller owns it and releases it with Delete.
  static CCPExpandor* New();
  // Releases the engine state and the object itself.
  void Delete();
  // Delete for a pointer that may be null.
  static void Delete(CCPExpandor* expandor) {
    if (expandor) expandor->Delete();
  }

  // Makes a fresh engine state (keeping the buffers of an existing one): empty window, no
  // history, at the start of a stream. Returns 1 when the engine's buffers could not be allocated
  // (the expander is then without state), else 0; a failure to allocate the state block itself
  // also returns 0 and leaves the expander without state.
  int Init();
  // Releases the engine state; Expand fails until the next Init.
  void Free();
  // Init when there is a state (returning its result), else 1.
  int Clear();

  // Expands the next `inputLength` bytes of the current stream into `output` and returns the
  // number of bytes written. Succeeds when every input byte was taken and no error was found; a
  // stream that has not reached its final block yet continues with the next call, and once it has,
  // the next call starts a new stream that may copy from the window. `flag` non-zero selects header
  // mode: the first two bytes of a stream are skipped. Returns kFailed when there is no state, on
  // malformed data (including a copy from before the start of the history), when input is left
  // over because the output is full or the stream ended before it, or when a call with no input
  // produces nothing; every failure releases the state, so later calls fail until Init.
  unsigned short Expand(unsigned char* input, unsigned short inputLength, unsigned char* output,
                        unsigned short outputSize, int flag);

 private:
  CCPExpandor() = default;
  ~CCPExpandor() = default;
  CCPExpandor(const CCPExpandor&) = delete;
  CCPExpandor& operator=(const CCPExpandor&) = delete;

  CCPExpandorState* m_pState = nullptr;
};
