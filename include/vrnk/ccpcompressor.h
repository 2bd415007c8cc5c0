// CCPCompressor: turns data items into raw DEFLATE streams (no zlib or gzip wrapper) for the wire.
// One compressor serves one output stream: it keeps its 32 KB history from one item to the next,
// so a later item may copy from earlier ones and the items of one compressor must be expanded in
// order by one expander. Not thread-safe: a compressor belongs to one stream and one thread.
#pragma once

#include "vrnk/export.h"

struct CCPCompressorState;

class VRNK_EXPORT CCPCompressor {
 public:
  // What Compress returns on failure.
  static constexpr unsigned short kFailed = 0xFFFF;

  // A new compressor without engine state (call Init before Compress), or null when memory is
  // short. The caller owns it and releases it with Delete.
  static CCPCompressor* New();
  // Releases the engine state and the object itself.
  void Delete();
  // Delete for a pointer that may be null.
  static void Delete(CCPCompressor* compressor) {
    if (compressor) compressor->Delete();
  }

  // Starts a new sequence of items with an empty history: in the buffers of an existing engine
  // state, which are reused, else in a new one. Returns 1 when the engine's buffers could not be
  // allocated (the compressor is then without state), else 0; a failure to allocate the state
  // block itself also returns 0 and leaves the compressor without state.
  int Init();
  // Releases the engine state; Compress fails until the next Init.
  void Free();
  // Init when there is a state (returning its result), else 1.
  int Clear();

  // Compresses `inputLength` bytes into one complete raw DEFLATE stream whose last block is final,
  // and returns its length. `flag` non-zero selects header mode: the stream starts with the bytes
  // 00 EC and no match reaches more than 5,120 bytes back. The stream must fit in `outputSize` - 4
  // bytes (the engine writes whole 32-bit words). Returns kFailed when there is no state or the
  // stream does not fit; every failure releases the state, so later calls fail until Init.
  unsigned short Compress(unsigned char* input, unsigned short inputLength, unsigned char* output,
                          unsigned short outputSize, int flag);

 private:
  CCPCompressor() = default;
  ~CCPCompressor() = default;
  CCPCompressor(const CCPCompressor&) = delete;
  CCPCompressor& operator=(const CCPCompressor&) = delete;

  CCPCompressorState* m_pState = nullptr;
};
