// The object encoding of every request and reply payload: a sequence of typed objects, each
//
//   type (u8) | length (16-bit, big-endian) | [tag, 4 ASCII bytes] | body
//
// WebProtocol holds the static writers and readers of the basic objects (end of list, data,
// string, list, error, exception, compressed data) and the three trace switches; it is also the
// base of the request objects and of every proxy, which override read and write.
// docs/protocol.md describes each object byte by byte.
#pragma once

#include <atomic>
#include <cstdint>

#include "vrnk/bytearray.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstream.h"

class CCPExpandor;

enum ePROTO_TYPE : int {
  PROTO_ERROR = 49,          // '1' "ERR{": int code, int type, STRING message, STRING SQL state
  PROTO_EOT = 50,            // '2' end of a list or sequence, optionally tagged
  PROTO_DATA = 51,           // '3' a value's bytes
  PROTO_STRING = 52,         // '4' a text's bytes, no terminating zero
  PROTO_LIST = 54,           // '6' opens a list closed by EOT
  PROTO_REQUEST = 56,        // '8'
  PROTO_BINARY_FIELD = 57,   // '9' always tagged
  PROTO_STRING_FIELD = 58,   // ':'
  PROTO_ROW = 59,            // ';'
  PROTO_POSITION = 60,       // '<'
  PROTO_SET = 61,            // "SET{"
  PROTO_ATTRIBUTE = 62,      // "ATT{"; also the column object of the metadata reply
  PROTO_RELATION = 63,       // "REL{"
  PROTO_ENTITY = 64,         // "ENT{"; also the metadata object of the metadata reply
  PROTO_EXCEPTION = 68,      // 'D' "EXC{", followed by one ERROR per chained error and an EOT
  PROTO_COMPRESSED = 79,     // 'O' int uncompressed length, then a raw DEFLATE stream
  PROTO_WARNING = 88,        // 'X' "WRN{"
};

class VRNK_EXPORT WebProtocol : public virtual CKZLObject {
 public:
  WebProtocol() = default;
  WebProtocol(const WebProtocol& other) : CKZLObject(other) {}
  WebProtocol& operator=(const WebProtocol&) { return *this; }

  // Reads the object from a stream; the base reads nothing and returns 0.
  virtual int read(CKZLInputStream& s);
  // Writes the object to a stream; the base writes nothing.
  virtual void write(CKZLOutputStream& s);

  // Largest body a STRING or DATA object may carry: it must fit the length field and, since a
  // value is never split, a frame of its own. Writers raise CXProtocol "2511" above it before
  // writing anything.
  static constexpr int kMaxBody = 65533;
  // Largest block writeDATA compresses; a larger one above the threshold raises
  // CXVerification "5501".
  static constexpr int kMaxCompressible = 65534;

  // Writers. Each writes one whole object.
  // The type byte and the length n (plus the tag's length and then the tag, when there is one).
  static void writeHeader(CKZLOutputStream& s, int type, int n, const char* tag);
  static void writeEOT(CKZLOutputStream& s, const char* tag);
  static void writeACK(CKZLOutputStream& s, int v);
  // DATA holding int 0: the reply of a call without a result.
  static void writeDATA(CKZLOutputStream& s);
  static void writeDATA(CKZLOutputStream& s, int v);
  static void writeDATA(CKZLOutputStream& s, int64_t v);
  static void writeDATA(CKZLOutputStream& s, unsigned char v);
  static void writeDATA(CKZLOutputStream& s, short v);
  static void writeDATA(CKZLOutputStream& s, float v);
  static void writeDATA(CKZLOutputStream& s, double v);
  // A block of n bytes: COMPRESSED DATA when compression is on, n reaches the threshold and the
  // block compresses into a frame; plain DATA otherwise.
  static void writeDATA(CKZLOutputStream& s, const char* data, int n);
  static void writeSTRING(CKZLOutputStream& s, const char* text);
  static void writeSTRING(CKZLOutputStream& s, int v);
  static void writeBOOLEAN(CKZLOutputStream& s, int v);
  static void writeLIST(CKZLOutputStream& s);
  static void writeEXCEPTION(CKZLOutputStream& s);
  static void writeERROR(CKZLOutputStream& s, int32_t code, const char* message,
                         const char* sqlState, int type);

  // Readers. A reader that meets another type than it expects logs CXProtocol "2502" and
  // reports the mismatch as its readers below say, consuming nothing.
  // Returns the object's length (the tag's 4 bytes taken off when the tag is skipped: with
  // skipTag, and always for a binary field), or -1 on a type mismatch. With outType any type is
  // accepted and stored there.
  static int readHeader(CKZLInputStream& s, ePROTO_TYPE type, int skipTag, ePROTO_TYPE* outType);
  // Returns the count of tag bytes skipped.
  static int readEOT(CKZLInputStream& s);
  static int readACK(CKZLInputStream& s);
  // The body of a DATA object (owned by the caller): empty for a negative length; bytes beyond the
  // end of the payload read as zero.
  static CKZLByteArray* readDATA(CKZLInputStream& s);
  // The text of a STRING object, freed by the caller with CKZLObject::free; null (after logging
  // CXProtocol "2509") for a mismatch or a negative length.
  static char* readSTRING(CKZLInputStream& s);
  // The expanded body of a COMPRESSED DATA object (owned by the caller). The items of one reply
  // share the compressor's history, so the caller expands them in order with one expander
  // (initialised, not owned). Null, after logging CXProtocol "2509", for a mismatch, a body cut
  // short or data that does not expand to the length the object states.
  static CKZLByteArray* readCOMPRESSED(CKZLInputStream& s, CCPExpandor* expandor);

  // The switches: object tracing (the writers and readers of this class and of the output
  // stream), and the byte traces of the pipes' reads and writes. All off at load.
  static void traceObjects(int on);
  static void traceBytesRead(int on);
  static void traceBytesWritten(int on);
  static int isTracingObjects() {
    return vrnk::transport::objectTraceSwitch.load(std::memory_order_relaxed);
  }
  static int isTracingBytesRead() { return s_traceBytesRead.load(std::memory_order_relaxed); }
  static int isTracingBytesWritten() { return s_traceBytesWritten.load(std::memory_order_relaxed); }

 private:
  static std::atomic<int> s_traceBytesRead;
  static std::atomic<int> s_traceBytesWritten;
};
