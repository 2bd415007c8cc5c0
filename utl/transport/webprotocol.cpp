// The object encoding: writers and readers of the basic wire objects and the trace switches.
#include "vrnk/webprotocol.h"

#include <cstdio>
#include <cstring>

#include "vrnk/ccpexpandor.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"
#include "wirelimits.h"

std::atomic<int> WebProtocol::s_traceBytesRead{0};
std::atomic<int> WebProtocol::s_traceBytesWritten{0};

namespace {

constexpr const char* kExceptionTag = "EXC{";
constexpr const char* kErrorTag = "ERR{";
// Length field of an ERROR object: the tag plus 5, whatever the body holds.
constexpr int kErrorLength = 5;
// Must equal the length of both tags above, because readHeader skips this many bytes without
// looking at them.
constexpr int kTagLength = 4;

bool tracing() { return WebProtocol::isTracingObjects() != 0; }

// A STRING or DATA body must fit its object's length field and a frame of its own.
void checkBody(int n) {
  if (n < 0 || n > WebProtocol::kMaxBody) vrnk::transport::throwTooLong(n);
}

// The exception object is built only for its formatted text and is not thrown; callers report the
// failure through their null return.
void logReadFailure(const char* what) {
  CXProtocol error(EH_CODE_2509);
  error.appendMessage(CKZLString(what));
  CGlobal::messageLog(MSG_INFO, "%.1024s", (const char*)error.getLogFormattedMessage());
}

// The length is checked before the header goes out, so a refused body leaves nothing on the
// stream.
void writePlainDATA(CKZLOutputStream& s, const char* data, int n) {
  checkBody(n);
  if (tracing()) CGlobal::messageLog(MSG_INFO, "writeDATA, len %d ", n);
  WebProtocol::writeHeader(s, PROTO_DATA, n, nullptr);
  s.writeBytes(data, n);
}

}  // namespace

int WebProtocol::read(CKZLInputStream&) { return 0; }
void WebProtocol::write(CKZLOutputStream&) {}

void WebProtocol::traceObjects(int on) { vrnk::transport::objectTraceSwitch.store(on); }
void WebProtocol::traceBytesRead(int on) { s_traceBytesRead.store(on); }
void WebProtocol::traceBytesWritten(int on) { s_traceBytesWritten.store(on); }

// ---------------------------------------------------------------------------------------------
// Writers

void WebProtocol::writeHeader(CKZLOutputStream& s, int type, int n, const char* tag) {
  // The caller passes n without the tag, and the field on the wire counts both: n 5 with a
  // four-byte tag gives 9. The sum is taken in 64 bits so that a large n cannot wrap past the
  // limit check.
  const int tagLength = tag ? int(std::strlen(tag)) : 0;
  const int64_t length = int64_t(n) + tagLength;
  if (n < 0 || length > 0xFFFF) vrnk::transport::throwTooLong(length);
  s.writeByte(char(type));
  // The casts keep the low 16 bits, so 40000 goes out with the same bits as -25536.
  s.writeShort(int16_t(uint16_t(length)));
  if (tagLength) s.writeBytes(tag, tagLength);
}

void WebProtocol::writeEOT(CKZLOutputStream& s, const char* tag) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (EOT)\n");
  writeHeader(s, PROTO_EOT, 0, tag);
}

void WebProtocol::writeACK(CKZLOutputStream& s, int v) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (ACK %d)\n", v);
  writeHeader(s, PROTO_DATA, 4, nullptr);
  s.writeInt(v);
}

void WebProtocol::writeDATA(CKZLOutputStream& s) { writeDATA(s, 0); }

// The argument's type picks the overload and so the width on the wire: an int takes 4 bytes, an
// int64_t 8. The header says PROTO_DATA for both, so changing a caller's variable type changes
// what the peer receives.
void WebProtocol::writeDATA(CKZLOutputStream& s, int v) {
  writeHeader(s, PROTO_DATA, 4, nullptr);
  s.writeInt(v);
}

void WebProtocol::writeDATA(CKZLOutputStream& s, int64_t v) {
  writeHeader(s, PROTO_DATA, 8, nullptr);
  s.writeBigInt(v);
}

void WebProtocol::writeDATA(CKZLOutputStream& s, unsigned char v) {
  writeHeader(s, PROTO_DATA, 1, nullptr);
  s.writeByte(char(v));
}

void WebProtocol::writeDATA(CKZLOutputStream& s, short v) {
  writeHeader(s, PROTO_DATA, 2, nullptr);
  s.writeShort(v);
}

void WebProtocol::writeDATA(CKZLOutputStream& s, float v) {
  writeHeader(s, PROTO_DATA, 4, nullptr);
  s.writeFloat(v);
}

void WebProtocol::writeDATA(CKZLOutputStream& s, double v) {
  writeHeader(s, PROTO_DATA, 8, nullptr);
  s.writeDouble(v);
}

void WebProtocol::writeDATA(CKZLOutputStream& s, const char* data, int n) {
  const CProps* props = CGlobal::getPropsObj();
  const int threshold = props ? props->getCompressionThreshold() : -1;
  // Without props, or with a negative threshold, data always goes out plain. A negative n also
  // takes this path when the threshold is zero or more, and checkBody then refuses it.
  if (threshold < 0 || n < threshold) return writePlainDATA(s, data, n);
  if (n > kMaxCompressible) throw CXVerification(EH_CODE_5501);

  const int compressed = s.compressBytes(data, n);
  // Failed compression is no error by itself: the data goes plain, but must then fit kMaxBody.
  if (compressed == CKZLOutputStream::kCompressFailed) return writePlainDATA(s, data, n);
  if (tracing()) CGlobal::messageLog(MSG_INFO, "writeCOMPRESSED, len %d, cmplen %d ", n, compressed);
  // The length field counts the compressed bytes only, not the uncompressed length before them.
  writeHeader(s, PROTO_COMPRESSED, compressed, nullptr);
  s.writeInt(n);
  // Takes no arguments, so it depends on the compressBytes call above on the same stream; that
  // call also had to come first because the header needs the compressed length.
  s.writeBytesCompressed();
}

// A null text is sent as an empty STRING. The length is compared as size_t before it is narrowed
// to int.
void WebProtocol::writeSTRING(CKZLOutputStream& s, const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length > size_t(kMaxBody)) vrnk::transport::throwTooLong((long long)length);
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (STRING <%.128s>)\n", text);
  writeHeader(s, PROTO_STRING, int(length), nullptr);
  s.writeBytes(text, int(length));
}

void WebProtocol::writeSTRING(CKZLOutputStream& s, int v) {
  // The longest value, "-2147483648", needs 12 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", v);
  writeSTRING(s, text);
}

void WebProtocol::writeBOOLEAN(CKZLOutputStream& s, int v) { writeSTRING(s, v ? "true" : "false"); }

void WebProtocol::writeLIST(CKZLOutputStream& s) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (LIST)\n");
  writeHeader(s, PROTO_LIST, 0, nullptr);
}

void WebProtocol::writeEXCEPTION(CKZLOutputStream& s) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (EXCEPTION)\n");
  writeHeader(s, PROTO_EXCEPTION, 0, kExceptionTag);
}

void WebProtocol::writeERROR(CKZLOutputStream& s, int32_t code, const char* message,
                             const char* sqlState, int type) {
  // Both texts are checked before anything is written, so a refused error leaves no half object.
  for (const char* text : {message, sqlState}) {
    const size_t length = text ? std::strlen(text) : 0;
    if (length > size_t(kMaxBody)) vrnk::transport::throwTooLong((long long)length);
  }
  // The field holds 9, tag included, while the two ints and the two STRING objects with their own
  // headers follow. It therefore cannot be used to skip the whole object.
  writeHeader(s, PROTO_ERROR, kErrorLength, kErrorTag);
  s.writeInt(code);
  s.writeInt(type);
  writeSTRING(s, message);
  writeSTRING(s, sqlState);
}

// ---------------------------------------------------------------------------------------------
// Readers

int WebProtocol::readHeader(CKZLInputStream& s, ePROTO_TYPE type, int skipTag, ePROTO_TYPE* outType) {
  const int seen = s.peekByte();
  if (!outType && seen != type) {
    CXProtocol error(EH_CODE_2502);
    CKZLString detail;
    detail.Format(" Expecting type: %d Received type: %d", int(type), seen);
    error.appendMessage(detail);
    CGlobal::messageLog(MSG_INFO, "%.1024s", (const char*)error.getLogFormattedMessage());
    return -1;
  }
  s.readByte();
  if (outType) *outType = ePROTO_TYPE(seen);
  int length = s.readShort();
  // Takes the tag off both the stream and the result, so the field 9 of an ERROR object comes back
  // as 5. A PROTO_BINARY_FIELD loses these four bytes even when skipTag is 0.
  if (skipTag || seen == PROTO_BINARY_FIELD) {
    s.skipBytes(kTagLength);
    length -= kTagLength;
  }
  return length;
}

int WebProtocol::readEOT(CKZLInputStream& s) {
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (eot)\n");
  // The remaining length is skipped, which drops any tag that writeEOT was given.
  return s.skipBytes(readHeader(s, PROTO_EOT, 0, nullptr));
}

int WebProtocol::readACK(CKZLInputStream& s) {
  readHeader(s, PROTO_DATA, 0, nullptr);
  const int v = s.readInt();
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (ack %d)\n", v);
  return v;
}

// The caller owns the returned array. A type mismatch gives an empty array just as a zero length
// does; only the line logged by readHeader tells them apart.
CKZLByteArray* WebProtocol::readDATA(CKZLInputStream& s) {
  const int length = readHeader(s, PROTO_DATA, 0, nullptr);
  auto* bytes = new CKZLByteArray;
  if (!bytes) return nullptr;
  if (length > 0) {
    bytes->SetSize(length);
    s.readBytes(reinterpret_cast<char*>(bytes->GetData()), length);
  }
  return bytes;
}

// The caller owns the text, which comes from CKZLObject::malloc. Null means a negative length,
// which includes a type mismatch, or a failed allocation; an empty STRING gives "".
char* WebProtocol::readSTRING(CKZLInputStream& s) {
  const int length = readHeader(s, PROTO_STRING, 0, nullptr);
  if (length < 0) {
    logReadFailure(" Type: string");
    return nullptr;
  }
  char* text = static_cast<char*>(CKZLObject::malloc(size_t(length) + 1));
  if (!text) return nullptr;
  s.readBytes(text, length);
  text[length] = 0;
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (string <%.128s>)\n", text);
  return text;
}

CKZLByteArray* WebProtocol::readCOMPRESSED(CKZLInputStream& s, CCPExpandor* expandor) {
  // The type is tested before the header is read because the mask below would turn readHeader's -1
  // into 65,535, a believable length.
  if (s.peekByte() != PROTO_COMPRESSED) {
    readHeader(s, PROTO_COMPRESSED, 0, nullptr);  // logs the mismatch, consumes nothing
    logReadFailure(" Type: compressed");
    return nullptr;
  }
  const int field = readHeader(s, PROTO_COMPRESSED, 0, nullptr);
  // The writer's compressed lengths reach 65,533: the field is read unsigned here.
  const int compressedLength = field & 0xFFFF;
  const int32_t n = s.readInt();
  // Both lengths come from the peer, so they are tested before anything is allocated from them.
  // The compressed bytes are skipped on refusal so that the next read does not start inside this
  // body.
  if (n < 0 || n > kMaxCompressible || compressedLength > s.available() || !expandor) {
    s.skipBytes(compressedLength);
    logReadFailure(" Type: compressed");
    return nullptr;
  }

  auto* input = static_cast<unsigned char*>(CKZLObject::malloc(size_t(compressedLength)));
  auto* bytes = new CKZLByteArray;
  if (!input || !bytes) {
    CKZLObject::free(input);
    delete bytes;
    s.skipBytes(compressedLength);
    return nullptr;
  }
  // All compressed bytes leave the stream before expansion starts, so a failed expansion still
  // leaves it at the end of this object.
  s.readBytes(reinterpret_cast<char*>(input), compressedLength);
  bytes->SetSize(n);
  unsigned char none = 0;
  // For n 0 the array may have no storage, so Expand gets the address of a spare byte instead.
  unsigned char* output = n > 0 ? bytes->GetData() : &none;
  const unsigned short expanded =
      expandor->Expand(input, static_cast<unsigned short>(compressedLength), output,
                       static_cast<unsigned short>(n), 0);
  CKZLObject::free(input);
  // Anything but exactly the announced n bytes is a failure, and no partial result is handed out.
  if (expanded != n) {
    delete bytes;
    logReadFailure(" Type: compressed");
    return nullptr;
  }
  return bytes;
}
