// The request objects: one decoded client request (ProtoRequest) and its parameter objects, the
// string parameter (ProtoString), the typed field (ProtoField), the row (ProtoRow, protorow.h) and
// the position (ProtoPosition). docs/protocol.md gives each object's bytes.
//
// Everything here reads untrusted bytes: lengths are checked against what the payload holds, a
// field's data always has room for its type and a terminating zero, and nothing received is ever
// used as an object.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "vrnk/export.h"
#include "vrnk/kzlstream.h"
#include "vrnk/ptrarray.h"
#include "vrnk/webprotocol.h"

class ProtoField;
class ProtoRow;

// Field type codes of ProtoField.
enum ePROTO_FIELD : int {
  FIELD_NOT_SET = 99,
  FIELD_INT16 = 100,
  FIELD_INT32 = 101,
  FIELD_TEXT = 102,
  FIELD_INT64 = 103,
  FIELD_FLOAT = 105,
  FIELD_DOUBLE = 106,
  FIELD_OBJECT_ID = 107,  // a 32-bit object id naming a proxy of the connection
  // every other code: raw bytes
};

// One request: its text, cut at "," into at most kMaxMembers members, and its parameter objects.
// The array holds the parameters as WebProtocol* (ProtoString, ProtoField or ProtoPosition; a row
// arrives inside a ProtoField), owned by the request.
class VRNK_EXPORT ProtoRequest : public CKZLPtrArray, public WebProtocol {
 public:
  static constexpr int kMemberSlots = 10;
  static constexpr int kMaxMembers = kMemberSlots - 1;

  ProtoRequest();
  ~ProtoRequest() override;
  ProtoRequest(const ProtoRequest&) = delete;
  ProtoRequest& operator=(const ProtoRequest&) = delete;

  // Reads the request object and its parameters; returns the member count (0 for a wrong
  // header or a missing or empty text). A field chunk shorter than its type raises
  // CXVerification "5501" (the parameters read so far stay with the request).
  int read(CKZLInputStream& s) override;
  // The header (length 0), the text and an EOT; the parameters are not written.
  void write(CKZLOutputStream& s) override;

  int getMemberCount() const { return m_memberCount; }
  // Member i, or null when i is not below the member count.
  const char* getMember(int i) const;
  const char* getText() const { return m_text; }

  // Empties the request for another read: no text, members or parameters, as a new one.
  void clear();

  // Takes over a parameter object (tests and tools build requests this way).
  void addParameter(WebProtocol* parameter);
  // Parameter i as a request holds it; null outside the list.
  WebProtocol* getParameter(int i) const;

  // Cuts `text` in place at each `separator` into at most slots - 1 members, stored in
  // members[0..]; members[count] and the slots after it are null. Empty members count; a
  // separator at the very end makes no empty last member; text after the last member allowed is
  // dropped. A null text logs CXProtocol "2505" and yields 0.
  static int splitText(char* text, char** members, int slots, const char* separator);

  // The request-trace switch: each request read is logged ("REQUEST: ...") while it is on.
  static void traceRequests(int on) { s_traceRequests.store(on, std::memory_order_relaxed); }
  static int isTracingRequests() { return s_traceRequests.load(std::memory_order_relaxed); }

 private:
  char* m_text;  // owned; members point into it
  int m_textLength;  // before it was cut
  int m_memberCount;
  char* m_members[kMemberSlots];
  // Fields of the requests before, emptied by clear(), for the fields of the next ones (owned).
  static constexpr int kSpareFields = 8;
  ProtoField* m_spareFields[kSpareFields];
  int m_spareFieldCount;

  static std::atomic<int> s_traceRequests;
};

// A text parameter.
class VRNK_EXPORT ProtoString : public WebProtocol {
 public:
  ProtoString();
  // A copy of the text (tests build parameters this way).
  explicit ProtoString(const char* text);
  ~ProtoString() override;
  ProtoString(const ProtoString&) = delete;
  ProtoString& operator=(const ProtoString&) = delete;

  // The text of a STRING object; returns 0. The text is null when the object was not a STRING.
  int read(CKZLInputStream& s) override;
  void write(CKZLOutputStream& s) override;
  const char* getText() const { return m_text; }

 private:
  char* m_text;
};

// A typed parameter: a text (string field, type 58) or the bytes of a binary field (type 57)
// converted in place to host order for the number types; or, for a row parameter, the row.
class VRNK_EXPORT ProtoField : public WebProtocol {
 public:
  ProtoField();
  // A field over the caller's data (not owned).
  ProtoField(int isString, int type, void* data, int length);
  // A field carrying a row received as a parameter; owns the row.
  explicit ProtoField(ProtoRow* row);
  ~ProtoField() override;
  ProtoField(const ProtoField&) = delete;
  ProtoField& operator=(const ProtoField&) = delete;

  // Returns 1, or 0 for an object that is not a field or has a negative length.
  int read(CKZLInputStream& s) override;
  // Makes the field as a new one is, its data and row freed.
  void clear();
  void write(CKZLOutputStream& s) override;

  int isString() const { return m_isString; }
  int getType() const { return m_type; }
  int getIndex() const { return m_index; }
  // The text or the converted bytes: for fields read from the wire, zero-filled room for at
  // least 8 bytes and a terminating zero; null when a binary field brought no DATA.
  const char* getData() const { return m_data; }
  // The bytes received (for a string field, the text's length).
  int getLength() const { return m_length; }
  // The row of a row parameter, else null.
  ProtoRow* getRow() const { return m_row; }

  // Turns the first bytes of `data` (big-endian as received) into the host's order in place, by
  // field type; raises CXVerification "5501" when `length` is shorter than the type needs.
  static void convertData(char* data, int type, int length);

 private:
  int m_isString;
  int m_type;
  int m_index;
  char* m_data;
  int m_length;
  int m_owns;
  ProtoRow* m_row;  // owned
  // The data of a short binary field (a number), which needs no block of its own.
  char m_inline[16];
};

// A position: a list of levels, each a byte and an int; the first level is (0, the position's
// int).
class VRNK_EXPORT ProtoPosition : public WebProtocol {
 public:
  // Depths above this are logged (CXProtocol "2508") but still read.
  static constexpr int kMaxDepth = 10;

  ProtoPosition();
  ~ProtoPosition() override;

  // Returns 1, or 0 for an object that is not a position.
  int read(CKZLInputStream& s) override;
  // Writes nothing: the server never sends positions.
  void write(CKZLOutputStream& s) override;

  int getLevelCount() const { return int(m_levels.size()); }
  std::pair<int, int32_t> getLevel(int i) const { return m_levels.at(size_t(i)); }

 private:
  std::vector<std::pair<int, int32_t>> m_levels;
};
