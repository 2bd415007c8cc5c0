// WebThread: the executor of one request. It holds the request and a reply stream bound to the
// connection's pipe and the request's message id, runs the session, admin, debug or proxy command
// the request names, and sends the reply, one frame per filled buffer. It has no thread of its
// own: it runs on its connection's thread. Every exception raised by a command becomes the
// exception reply on the same message id.
#pragma once

#include <vector>

#include "objectmodel/protorequest.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlpipe.h"
#include "vrnk/kzlstream.h"
#include "vrnk/kzlstring.h"

class WebConnection;

class WebThread : public CKZLObject {
 public:
  static constexpr int kReplyCapacity = 4096;
  // Longest text "ping" echoes; a longer one is replaced by kEchoTooLong.
  static constexpr size_t kMaxEchoText = 1014;
  static constexpr const char* kEchoTooLong = "ECHO STRING TOO LONG";

  // Takes ownership of `request` (may be null: the farewell has none).
  WebThread(WebConnection* connection, CKZLServerPipe* pipe, int messageId, ProtoRequest* request);
  // Deletes the request; buffered reply bytes are dropped (execute flushes them).
  ~WebThread() override;
  WebThread(const WebThread&) = delete;
  WebThread& operator=(const WebThread&) = delete;

  // execute, then deletes the executor.
  static int runAndDelete(WebThread* executor);
  // Runs the request and flushes its reply (nothing is sent when nothing was written). Returns 0.
  int execute();

  void doSession();
  void doAdmin();
  void doDebug();
  // The connection's root proxy runs "new", "invoke" and "delete". Requires: the request lock.
  void doProxy();

  // The exception reply: EXCEPTION, one ERROR per error of the chain (each logged at severity 3),
  // EOT.
  void writeException(const CXObject& error);
  // LIST, one STRING per text, EOT.
  void writeStringList(const std::vector<CKZLString>& texts);

  void writeACK(int v);
  void writeSTRING(const char* text);
  void writeLIST();
  void writeEOT();
  void writeBOOLEAN(int v);
  int flush();
  int getMessageId();
  // Replaces the request (the old one is deleted).
  void setRequest(ProtoRequest* request);
  // Gives up the request (the caller owns it now); null when there is none.
  ProtoRequest* releaseRequest() {
    ProtoRequest* request = m_request;
    m_request = nullptr;
    return request;
  }
  // Makes an executor that has run (its reply flushed) the executor of the next request: its
  // reply stream goes to `messageId`, and it takes ownership of `request`.
  void reuse(int messageId, ProtoRequest* request);
  // Whether the reply stream is as a new one's: empty and of the first capacity (a stream that
  // grew for a large value would cut later replies into larger frames).
  bool isReusable();
  CKZLOutputStream& replyStream() { return m_reply; }

 private:
  // A proxy command as the request states it, read without the request lock.
  struct ProxyCommand {
    enum Kind { kOther, kNew, kInvoke, kDelete } kind = kOther;
    int first = 0;   // invoke, delete: the object id
    int second = 0;  // new: the option; invoke: the method
  };
  ProxyCommand proxyCommand() const;
  // Runs it. Requires: the request lock.
  void runProxy(const ProxyCommand& command);

  // Member i, or "" when the request has none: numbers read as 0 and no command word matches.
  const char* member(int i) const;
  int memberNumber(int i) const;
  bool remoteAdminAllowed() const;

  WebConnection* m_connection;
  CKZLServerPipe* m_pipe;
  CKZLOutputStream m_reply;
  ProtoRequest* m_request;
};
