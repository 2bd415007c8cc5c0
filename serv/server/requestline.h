// RequestLine: the text of one request and its members, as the connection loop and the executor
// read them. A request payload is a request object (type 56) whose first item is a STRING with
// the members joined by ","; the parameter objects behind it are read by the proxy layer's
// ProtoRequest, which the request keeps for its proxy command.
#pragma once

#include <memory>

#include "vrnk/kzlobject.h"
#include "vrnk/kzlstream.h"

class ProtoRequest;

class RequestLine : public CKZLObject {
 public:
  // Member slots; the last one always stays null, so at most kSlots - 1 members are made.
  static constexpr int kSlots = 10;

  RequestLine();
  ~RequestLine() override;
  RequestLine(const RequestLine&) = delete;
  RequestLine& operator=(const RequestLine&) = delete;

  // Reads the request header and text from `s` and splits the text. Returns the member count: 0
  // for a payload that is not a request, a request without text, or an empty text.
  int read(CKZLInputStream& s);
  // Member i, or null when the request has no member i.
  const char* getMember(int i) const;
  int getMemberCount() const { return m_count; }
  // The whole text as received (before splitting), or "" when none.
  const char* getText() const { return m_original ? m_original : ""; }

  // The request with its parameters, for a proxy command (owned; null when none was read).
  void setParameters(std::unique_ptr<ProtoRequest> parameters);
  const ProtoRequest* getParameters() const { return m_parameters.get(); }

  // Cuts `text` in place at each `separator` into at most slots - 1 members; empty members count,
  // a separator at the very end makes no empty last member, and text after the last member slot is
  // dropped. members[count] is null. A null text logs CXProtocol "2505" and gives 0.
  static int splitText(char* text, char** members, int slots, const char* separator);

 private:
  char* m_text = nullptr;
  char* m_original = nullptr;
  int m_count = 0;
  char* m_members[kSlots];
  std::unique_ptr<ProtoRequest> m_parameters;
};
