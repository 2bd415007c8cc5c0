// CCPCompressor: the thin owner of a compressor engine. It always compresses a whole item as one
// finished stream and turns every engine failure into kFailed with the state released.
#include <cstdlib>
#include <new>

#include "vrnk/ccpcompressor.h"
#include "compressengine.h"

struct CCPCompressorState {
  vrnk::deflate::CompressEngine engine;
};

CCPCompressor* CCPCompressor::New() { return new (std::nothrow) CCPCompressor; }

void CCPCompressor::Delete() {
  Free();
  delete this;
}

int CCPCompressor::Init() {
  bool ready = false;
  if (m_pState) {
    ready = m_pState->engine.reset(0);  // the same fresh start in the buffers it has
  } else {
    void* block = std::malloc(sizeof(CCPCompressorState));
    if (!block) return 0;  // the compressor stays without state; Compress will fail
    m_pState = new (block) CCPCompressorState;
    ready = m_pState->engine.init(0);
  }
  if (!ready) {
    Free();
    return 1;
  }
  return 0;
}

void CCPCompressor::Free() {
  if (!m_pState) return;
  m_pState->~CCPCompressorState();
  std::free(m_pState);
  m_pState = nullptr;
}

int CCPCompressor::Clear() { return m_pState ? Init() : 1; }

unsigned short CCPCompressor::Compress(unsigned char* input, unsigned short inputLength,
                                       unsigned char* output, unsigned short outputSize, int flag) {
  if (!m_pState) return kFailed;
  const int mode =
      flag ? vrnk::deflate::kModeFinish | vrnk::deflate::kModeNoSplit | vrnk::deflate::kModeHeader
           : vrnk::deflate::kModeFinish;
  const int32_t length = m_pState->engine.compress(input, inputLength, output, outputSize, mode);
  if (length < 0) {
    Free();
    return kFailed;
  }
  return static_cast<unsigned short>(length);
}
