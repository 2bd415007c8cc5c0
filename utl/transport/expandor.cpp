// CCPExpandor: the thin owner of an expander engine. A call succeeds only when the engine took
// every input byte without finding an error; every failure releases the state.
#include <cstdlib>
#include <new>

#include "vrnk/ccpexpandor.h"
#include "expandengine.h"

struct CCPExpandorState {
  vrnk::deflate::ExpandEngine engine;
};

CCPExpandor* CCPExpandor::New() { return new (std::nothrow) CCPExpandor; }

void CCPExpandor::Delete() {
  Free();
  delete this;
}

int CCPExpandor::Init() {
  if (!m_pState) {
    void* block = std::malloc(sizeof(CCPExpandorState));
    if (!block) return 0;  // the expander stays without state; Expand will fail
    m_pState = new (block) CCPExpandorState;
  }
  // A second Init keeps the engine's buffers and starts afresh.
  if (!m_pState->engine.init()) {
    Free();
    return 1;
  }
  return 0;
}

void CCPExpandor::Free() {
  if (!m_pState) return;
  m_pState->~CCPExpandorState();
  std::free(m_pState);
  m_pState = nullptr;
}

int CCPExpandor::Clear() { return m_pState ? Init() : 1; }

unsigned short CCPExpandor::Expand(unsigned char* input, unsigned short inputLength,
                                   unsigned char* output, unsigned short outputSize, int flag) {
  using vrnk::deflate::ExpandStatus;
  if (!m_pState) return kFailed;
  const int mode =
      flag ? vrnk::deflate::kModeFinish | vrnk::deflate::kModeNoSplit | vrnk::deflate::kModeHeader
           : vrnk::deflate::kModeFinish;
  const vrnk::deflate::ExpandResult result =
      m_pState->engine.expand(input, inputLength, output, outputSize, mode);
  if (result.status == ExpandStatus::kDataError || result.consumed < inputLength ||
      (inputLength == 0 && result.produced == 0)) {
    Free();
    return kFailed;
  }
  return static_cast<unsigned short>(result.produced);
}
