// Reading and writing of the request, string, field and position objects.
#include "protorequest.h"

#include <string>
#include <typeinfo>

#include "vrnk/tracemask.h"

#include <cstring>
#include <memory>
#include <string>

#include "protorow.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"

// Decodes a request from a byte stream into a text cut at commas and an array of owned parameter
// objects, and writes the text part back. ProtoRequest::read peeks at the type byte, creates the
// matching object and lets it read itself; a binary field then converts its number in place. The
// members are pointers into the request's text and last no longer than it does.
// ProtoRequest::clear keeps plain fields for the next read, which adds its parameters behind those
// already in the array, so a request used again needs clear() first.
std::atomic<int> ProtoRequest::s_traceRequests{0};

namespace {

constexpr int kEOT = PROTO_EOT;
constexpr int kNoByte = -1;  // the end of the payload, or a byte 0xFF

// The exception is built only to format the message and is not thrown, so reading goes on after
// the log entry.
void logProtocol(const char* code, const CKZLString& detail) {
  CXProtocol error{CKZLString(code)};
  error.appendMessage(detail);
  CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", (const char*)error.getLogFormattedMessage());
}

int tracing() { return WebProtocol::isTracingObjects(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// ProtoRequest

ProtoRequest::ProtoRequest()
    : m_text(nullptr), m_textLength(0), m_memberCount(0), m_spareFieldCount(0) {
  for (char*& m : m_members) m = nullptr;
  // Most requests bring a few parameters: room for them comes in one step.
  SetSize(0, 4);
}

ProtoRequest::~ProtoRequest() {
  CKZLObject::free(m_text);
  for (int i = 0; i < GetSize(); ++i) delete static_cast<WebProtocol*>(GetAt(i));
  // The spares are no longer in the array, so they need a loop of their own.
  for (int i = 0; i < m_spareFieldCount; ++i) delete m_spareFields[i];
}

// Empties the request for another read. The member pointers are reset along with the text they
// point into.
void ProtoRequest::clear() {
  CKZLObject::free(m_text);
  m_text = nullptr;
  m_textLength = 0;
  m_memberCount = 0;
  for (char*& m : m_members) m = nullptr;
  const int n = GetSize();
  for (int i = 0; i < n; ++i) {
    auto* parameter = static_cast<WebProtocol*>(GetAt(i));
    // The exact type is compared because read() takes a spare wherever it needs a ProtoField;
    // other types, and fields beyond kSpareFields, are deleted.
    if (parameter && m_spareFieldCount < kSpareFields && typeid(*parameter) == typeid(ProtoField)) {
      auto* field = static_cast<ProtoField*>(parameter);
      // Clearing now frees the field's data and row instead of holding them while it waits as a
      // spare.
      field->clear();
      m_spareFields[m_spareFieldCount++] = field;
    } else {
      delete parameter;
    }
  }
  RemoveAll();
}

const char* ProtoRequest::getMember(int i) const {
  if (i < 0 || i >= m_memberCount) return nullptr;
  return m_members[i];
}

// Takes ownership at once: if the array cannot grow, the parameter is deleted before the exception
// goes on, so the caller must not delete it again.
void ProtoRequest::addParameter(WebProtocol* parameter) {
  try {
    Add(parameter);
  } catch (...) {
    delete parameter;
    throw;
  }
}

WebProtocol* ProtoRequest::getParameter(int i) const {
  if (i < 0 || i >= GetSize()) return nullptr;
  return static_cast<WebProtocol*>(GetAt(i));
}

int ProtoRequest::read(CKZLInputStream& s) {
  if (WebProtocol::readHeader(s, PROTO_REQUEST, 0, nullptr) < 0) return 0;
  CKZLObject::free(m_text);
  m_text = WebProtocol::readSTRING(s);

  // The parameters enter the array a few at a time, in one step each: added one by one, the
  // common two would make it allocate twice. Whatever leaves by an exception has them entered.
  WebProtocol* pending[8];
  int pendingCount = 0;
  // Moves the pending objects into the array, which owns them from then on. If growing fails they
  // are deleted here, as nothing else points to them.
  const auto enter = [&] {
    if (!pendingCount) return;
    const int at = GetSize();
    try {
      SetSize(at + pendingCount);
    } catch (...) {
      for (int i = 0; i < pendingCount; ++i) delete pending[i];
      pendingCount = 0;
      throw;
    }
    for (int i = 0; i < pendingCount; ++i) SetAt(at + i, pending[i]);
    pendingCount = 0;
  };
  try {
    while (true) {
      const int next = s.peekByte();
      if (next == kEOT || next == kNoByte) break;
      const int before = s.available();
      std::unique_ptr<WebProtocol> parameter;
      switch (next) {
        case PROTO_STRING:
          parameter.reset(new ProtoString);
          break;
        case PROTO_BINARY_FIELD:
        case PROTO_STRING_FIELD:
          // Lowering the count hands the spare over to the unique_ptr, so the destructor cannot
          // delete it a second time.
          parameter.reset(m_spareFieldCount ? m_spareFields[--m_spareFieldCount] : new ProtoField);
          break;
        case PROTO_ROW:
          parameter.reset(new ProtoRow);
          break;
        case PROTO_POSITION:
          parameter.reset(new ProtoPosition);
          break;
        default: {
          CKZLString detail;
          detail.Format(" Skipping unexpected object type: %d", next);
          logProtocol("2502", detail);
          // An unknown object is passed over by its type byte, a short length and that many bytes,
          // which leaves the stream at the next object.
          s.readByte();
          const int length = s.readShort();
          if (length > 0) s.skipBytes(length);
          continue;
        }
      }
      if (!parameter) throw CXMemory("1502");
      parameter->read(s);
      if (next == PROTO_ROW) {
        // A row travels to the methods inside a field of its own.
        auto* row = static_cast<ProtoRow*>(parameter.release());
        // The new field owns the row and deletes it. It carries no data bytes, only the row.
        parameter.reset(new ProtoField(row));
        if (!parameter) {
          delete row;
          throw CXMemory("1502");
        }
      }
      // With ten parameters, the first eight enter when the ninth has been read, and the last two
      // after the loop.
      if (pendingCount == int(sizeof pending / sizeof pending[0])) enter();
      pending[pendingCount++] = parameter.release();
      // Every object consumes at least its type byte; stop rather than loop on one that did not.
      if (s.available() >= before) break;
    }
  } catch (...) {
    // Objects read before the failure go into the array, so that clear() or the destructor frees
    // them.
    enter();
    throw;
  }
  enter();
  WebProtocol::readEOT(s);

  if (isTracingRequests()) {
    // Texts may carry password keys: their values never reach the log.
    const std::string shown = vrnk::maskSecrets(m_text ? m_text : "");
    CGlobal::messageLog(MSG_INFO, "REQUEST: %.128s", shown.c_str());
  }
  // The length must be taken before splitText writes zeros into the text; write() needs it to find
  // the whole text again.
  m_textLength = m_text ? int(std::strlen(m_text)) : 0;
  m_memberCount = splitText(m_text, m_members, kMemberSlots, ",");
  return m_memberCount;
}

void ProtoRequest::write(CKZLOutputStream& s) {
  // The text as it was received: the separators that cutting it into members turned into zeros
  // are put back.
  std::string text(m_text ? m_text : "", m_text ? size_t(m_textLength) : 0);
  // "open,a,b" is held as three zero-separated pieces with length 8; each zero within those 8
  // bytes was a comma. The parameters are not written.
  for (char& c : text)
    if (c == 0) c = ',';
  WebProtocol::writeHeader(s, PROTO_REQUEST, 0, nullptr);
  WebProtocol::writeSTRING(s, text.c_str());
  WebProtocol::writeEOT(s, nullptr);
}

// Cuts the text in place and returns the number of members. "a,,b" gives "a", "" and "b", while
// "a," gives just "a", because the loop stops once the cursor is at the end. Without a separator
// the whole text is one member.
int ProtoRequest::splitText(char* text, char** members, int slots, const char* separator) {
  if (!text) {
    logProtocol("2505", " Target: Request");
    if (slots > 0) members[0] = nullptr;
    return 0;
  }
  const size_t sepLength = separator ? std::strlen(separator) : 0;
  char* const end = text + std::strlen(text);
  char* cursor = text;
  int count = 0;
  // One slot is held back, so the list always ends in a null; members that find no slot are
  // dropped.
  while (cursor < end && count < slots - 1) {
    char* stop = sepLength ? std::strstr(cursor, separator) : nullptr;
    if (!stop) stop = end;
    *stop = 0;
    members[count++] = cursor;
    cursor = stop == end ? end : stop + sepLength;
  }
  for (int i = count; i < slots; ++i) members[i] = nullptr;
  return count;
}

// ---------------------------------------------------------------------------------------------
// ProtoString

ProtoString::ProtoString() : m_text(nullptr) {}

ProtoString::ProtoString(const char* text) : m_text(nullptr) {
  const size_t n = text ? std::strlen(text) : 0;
  m_text = static_cast<char*>(CKZLObject::malloc(n + 1));
  if (!m_text) throw CXMemory("1502");
  if (n) std::memcpy(m_text, text, n);
}

ProtoString::~ProtoString() { CKZLObject::free(m_text); }

int ProtoString::read(CKZLInputStream& s) {
  CKZLObject::free(m_text);
  m_text = WebProtocol::readSTRING(s);
  return 0;
}

void ProtoString::write(CKZLOutputStream& s) { WebProtocol::writeSTRING(s, m_text); }

// ---------------------------------------------------------------------------------------------
// ProtoField

ProtoField::ProtoField()
    : m_isString(1), m_type(FIELD_NOT_SET), m_index(-1), m_data(nullptr), m_length(0), m_owns(0),
      m_row(nullptr) {}

// The data is borrowed: m_owns stays 0, so the caller's buffer must outlive the field and is not
// freed by it.
ProtoField::ProtoField(int isString, int type, void* data, int length)
    : m_isString(isString), m_type(type), m_index(-1), m_data(static_cast<char*>(data)),
      m_length(length), m_owns(0), m_row(nullptr) {}

ProtoField::ProtoField(ProtoRow* row)
    : m_isString(0), m_type(FIELD_INT32), m_index(-1), m_data(nullptr), m_length(0), m_owns(0),
      m_row(row) {}

void ProtoField::clear() {
  // m_data may also point to m_inline or to a caller's buffer, and neither may be freed.
  if (m_owns) CKZLObject::free(m_data);
  delete m_row;
  m_isString = 1;
  m_type = FIELD_NOT_SET;
  m_index = -1;
  m_data = nullptr;
  m_length = 0;
  m_owns = 0;
  m_row = nullptr;
}

ProtoField::~ProtoField() {
  if (m_owns) CKZLObject::free(m_data);
  delete m_row;
  m_type = FIELD_NOT_SET;
}

int ProtoField::read(CKZLInputStream& s) {
  ePROTO_TYPE type = PROTO_STRING_FIELD;
  const int length = WebProtocol::readHeader(s, PROTO_STRING_FIELD, 0, &type);
  if (tracing()) CGlobal::messageLog(MSG_INFO, " (field) ");
  if (length < 0) return 0;
  if (m_owns) CKZLObject::free(m_data);
  m_data = nullptr;
  m_owns = 0;
  m_length = 0;

  if (type == PROTO_STRING_FIELD) {
    m_isString = 1;
    m_index = s.readByte();
    m_data = WebProtocol::readSTRING(s);
    m_length = m_data ? int(std::strlen(m_data)) : 0;
    m_type = FIELD_TEXT;
    m_owns = 1;
    return 1;
  }
  if (type != PROTO_BINARY_FIELD) return 0;

  m_isString = 0;
  m_index = s.readByte();
  m_type = s.readByte();
  m_owns = 1;
  bool first = true;
  while (s.peekByte() == PROTO_DATA) {
    const int stated = WebProtocol::readHeader(s, PROTO_DATA, 0, nullptr);
    if (tracing()) CGlobal::messageLog(MSG_INFO, " (data len=%d)", stated);
    const int n = stated > 0 ? stated : 0;
    // Only the first data chunk is kept; later ones are skipped by their stated length so that the
    // EOT is still reached.
    if (!first) {
      s.skipBytes(n);
      continue;
    }
    first = false;
    // Room for the widest number and a terminating zero whatever the client sent, so that no
    // reader of the data runs past it.
    const size_t room = size_t(n < 8 ? 8 : n) + 1;
    if (room <= sizeof m_inline) {
      std::memset(m_inline, 0, sizeof m_inline);
      m_data = m_inline;
      // m_inline is part of the object, so the ownership set above is taken back.
      m_owns = 0;
    } else {
      m_data = static_cast<char*>(CKZLObject::malloc(room));
      if (!m_data) throw CXMemory("1502");
    }
    // The length is what readBytes returned, not what the header stated, so convertData checks
    // against the bytes that arrived.
    m_length = s.readBytes(m_data, n);
    convertData(m_data, m_type, m_length);
  }
  WebProtocol::readEOT(s);
  return 1;
}

void ProtoField::write(CKZLOutputStream& s) {
  if (m_isString) {
    WebProtocol::writeHeader(s, PROTO_STRING_FIELD, 1, nullptr);
    s.writeByte(char(m_index));
    WebProtocol::writeSTRING(s, m_data);
    return;
  }
  WebProtocol::writeHeader(s, PROTO_BINARY_FIELD, 0, nullptr);
  if (m_data && m_length > 0) s.writeBytes(m_data, m_length);
}

// Replaces the number at the start of data with the value getReverse yields. A FIELD_INT32 with 2
// bytes raises the exception; with 8 bytes, the first 4 are converted and the rest stay.
void ProtoField::convertData(char* data, int type, int length) {
  int width = 0;
  switch (type) {
    case FIELD_INT16: width = 2; break;
    case FIELD_INT32:
    case FIELD_OBJECT_ID: width = 4; break;
    case FIELD_INT64: width = 8; break;
    case FIELD_FLOAT: width = 4; break;
    case FIELD_DOUBLE: width = 8; break;
    default: return;  // texts and raw bytes stay as received
  }
  CKZLInputStream in(0, data, length, 0);
  // The stream reads from data itself, so the result is collected here before it overwrites its
  // source.
  char value[8];
  in.getReverse(value, width);  // CXVerification "5501" when the chunk is too short
  std::memcpy(data, value, size_t(width));
  if (!tracing()) return;
  switch (type) {
    case FIELD_INT16: {
      int16_t v;
      std::memcpy(&v, value, 2);
      CGlobal::messageLog(MSG_INFO, "(short)%d ", v);
      break;
    }
    case FIELD_INT64:
      CGlobal::messageLog(MSG_INFO, "(long] ");
      break;
    case FIELD_FLOAT: {
      float v;
      std::memcpy(&v, value, 4);
      CGlobal::messageLog(MSG_INFO, "(float)%f ", double(v));
      break;
    }
    case FIELD_DOUBLE: {
      double v;
      std::memcpy(&v, value, 8);
      CGlobal::messageLog(MSG_INFO, "(double)%lf ", v);
      break;
    }
    // Only FIELD_INT32 and FIELD_OBJECT_ID get here, as types without a width returned earlier.
    default: {
      int32_t v;
      std::memcpy(&v, value, 4);
      CGlobal::messageLog(MSG_INFO, "(int)%d ", v);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// ProtoPosition

ProtoPosition::ProtoPosition() = default;
ProtoPosition::~ProtoPosition() = default;

int ProtoPosition::read(CKZLInputStream& s) {
  if (WebProtocol::readHeader(s, PROTO_POSITION, 1, nullptr) < 0) return 0;
  m_levels.clear();
  // The first entry, level 0, has no level byte in the stream: a depth of 2 gives three entries.
  m_levels.emplace_back(0, s.readInt());
  int depth = s.readByte();
  if (depth > kMaxDepth || depth < 0) {
    CKZLString detail;
    detail.Format(" Depth of: %d", depth);
    logProtocol("2508", detail);
    // A negative depth reads no further levels. One above kMaxDepth is logged but read in full, so
    // that the stream stays in step up to the EOT.
    if (depth < 0) depth = 0;
  }
  for (int i = 0; i < depth; ++i) {
    const int level = s.readByte();
    m_levels.emplace_back(level, s.readInt());
  }
  WebProtocol::readEOT(s);
  return 1;
}

// A position is only received; writing one puts nothing into the stream.
void ProtoPosition::write(CKZLOutputStream&) {}
