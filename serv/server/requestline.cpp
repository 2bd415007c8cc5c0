// The request text and its members (see requestline.h).
#include "requestline.h"

#include <cstring>

#include "objectmodel/protorequest.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/tracemask.h"
#include "vrnk/webprotocol.h"
#include "webserver.h"

// Turns a request payload into its text and comma-separated members. read takes the string behind
// the request header, copies it for getText, then has splitText cut the first buffer in place.
// Members point into that buffer, so they live no longer than the object and are not freed singly.
RequestLine::RequestLine() {
  for (char*& m : m_members) m = nullptr;
}

RequestLine::~RequestLine() {
  CKZLObject::free(m_text);
  CKZLObject::free(m_original);
}

void RequestLine::setParameters(std::unique_ptr<ProtoRequest> parameters) {
  m_parameters = std::move(parameters);
}

int RequestLine::read(CKZLInputStream& s) {
  if (WebProtocol::readHeader(s, PROTO_REQUEST, 0, nullptr) < 0) return 0;
  m_text = WebProtocol::readSTRING(s);
  if (m_text) {
    // Copied before the split, which writes terminators into m_text.
    const size_t n = std::strlen(m_text);
    m_original = static_cast<char*>(CKZLObject::malloc(n + 1));
    if (m_original) std::memcpy(m_original, m_text, n + 1);
  }
  if (WebServer::isRequestTracing() && m_text) {
    const std::string shown = vrnk::maskSecrets(m_text);
    CGlobal::messageLog(MSG_INFO, "REQUEST: %.128s", shown.c_str());
  }
  m_count = splitText(m_text, m_members, kSlots, ",");
  return m_count;
}

const char* RequestLine::getMember(int i) const {
  if (i < 0 || i >= m_count) return nullptr;
  return m_members[i];
}

int RequestLine::splitText(char* text, char** members, int slots, const char* separator) {
  if (!text) {
    CXProtocol error("2505");
    error.appendMessage(CKZLString(" Target: Request"));
    CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", (const char*)error.getLogFormattedMessage());
    if (slots > 0) members[0] = nullptr;
    return 0;
  }
  const size_t sepLength = std::strlen(separator);
  char* cursor = text;
  char* const end = text + std::strlen(text);
  int count = 0;
  // "a,,b," gives "a", "" and "b": after the last comma the cursor equals end, so no fourth member
  // starts.
  while (cursor < end && count < slots - 1) {
    // An empty separator would match at the cursor without advancing it, so the whole text becomes
    // one member.
    char* found = sepLength ? std::strstr(cursor, separator) : nullptr;
    members[count++] = cursor;
    if (!found) {
      cursor = end;
      break;
    }
    *found = 0;
    cursor = found + sepLength;
  }
  // The loop stops at slots - 1, which leaves a slot for the closing null.
  for (int i = count; i < slots; ++i) members[i] = nullptr;
  return count;
}
