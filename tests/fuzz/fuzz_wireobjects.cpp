// Hostile payloads for the wire-object readers and the frame reader. The first byte picks the
// path: even, the rest is a payload read object by object (compressed items through one
// expander, as a client reads a reply); odd, the rest arrives on a socket as frames, read until
// the reader gives up. Any protocol error is fine; a crash, a leak or a read out of bounds is not.
#include <cstdint>
#include <cstdlib>

#include "vrnk/ccpexpandor.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/kzlstream.h"
#include "vrnk/props.h"
#include "vrnk/webprotocol.h"
#include "platform/socket.h"

namespace {

void readObjects(const uint8_t* data, size_t size) {
  CCPExpandor* expandor = CCPExpandor::New();
  if (expandor) expandor->Init();
  CKZLInputStream s(0, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), int(size), 1);
  try {
    for (int objects = 0; s.available() > 0 && objects < 4096; ++objects) {
      switch (s.peekByte()) {
        case PROTO_EOT:
          WebProtocol::readEOT(s);
          break;
        case PROTO_DATA:
          delete WebProtocol::readDATA(s);
          break;
        case PROTO_STRING:
          CKZLObject::free(WebProtocol::readSTRING(s));
          break;
        case PROTO_COMPRESSED:
          delete WebProtocol::readCOMPRESSED(s, expandor);
          break;
        case PROTO_ERROR:
          WebProtocol::readHeader(s, PROTO_ERROR, 1, nullptr);
          s.readInt();
          s.readInt();
          CKZLObject::free(WebProtocol::readSTRING(s));
          CKZLObject::free(WebProtocol::readSTRING(s));
          break;
        default: {
          ePROTO_TYPE type;
          const int length = WebProtocol::readHeader(s, PROTO_LIST, 0, &type);
          if (length > 0) s.skipBytes(length);
          break;
        }
      }
    }
    CKZLObject::free(s.readLine());
  } catch (CXObject&) {
    // A payload cut inside a value: the typed readers refuse it.
  }
  if (expandor) expandor->Delete();
}

void readFrames(const uint8_t* data, size_t size) {
  SOCKET pair[2];
  if (platform::socketPair(pair) != 0) return;
  // The whole input fits the socket buffer: send it, end it, and read until the reader stops.
  platform::socketSend(pair[1], data, int(size));
  platform::socketShutdown(pair[1]);
  CKZLServerPipe pipe(pair[0], 0, false);
  CKZLVarBuffer payload(32, 32);
  try {
    int id = 0;
    for (int frames = 0; frames < 1024 && pipe.Read(&id, payload) > 0; ++frames) {
    }
  } catch (CXObject&) {
    // A length field above the reader's limit.
  }
  platform::socketClose(pair[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    setenv("VRNK_REGISTRY", "/nonexistent/vrnk-fuzz.reg", 1);
    return CGlobal::getPropsObj() != nullptr;
  }();
  if (!ready || size == 0 || size > 16384) return 0;
  if (data[0] & 1)
    readFrames(data + 1, size - 1);
  else
    readObjects(data + 1, size - 1);
  return 0;
}
