// The command executor (see webthread.h).
#include "webthread.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "perfblock.h"
#include "vrnk/global.h"
#include "vrnk/props.h"
#include "vrnk/webprotocol.h"
#include "webconnection.h"
#include "webserver.h"

namespace {

// Runs one client request and sends its answer. The first member of the request picks a command
// group, whose handler writes its reply into m_reply, and the closing flush in execute sends it.
// Session, admin and debug commands run without the request lock, while proxy commands are first
// read into a plain struct and then carried out on the connection's root proxy under that lock. An
// exception from a handler becomes an exception reply on the same stream. After the flush the
// executor can be given another request through reuse, provided isReusable holds.
bool equals(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void logError(eMSG_SEVERITY severity, const CXObject& error) {
  // The message is passed as an argument and not as the format, so percent signs in it are printed
  // as they are; the log receives at most 1024 bytes of it.
  CGlobal::messageLog(severity, "%.1024s", (const char*)error.getLogFormattedMessage());
}

}  // namespace

WebThread::WebThread(WebConnection* connection, CKZLServerPipe* pipe, int messageId,
                     ProtoRequest* request)
    : m_connection(connection), m_pipe(pipe), m_reply(kReplyCapacity), m_request(request) {
  m_reply.attach(messageId, pipe);
}

WebThread::~WebThread() {
  // A destructor is noexcept by default, so an exception that left it would end the process;
  // whatever the delete raises is therefore swallowed.
  try {
    delete m_request;
  } catch (...) {
  }
}

// The executor is gone on return and on a throw alike, so the caller must not touch the pointer
// again. Command exceptions are answered inside execute; what can still pass through here comes
// from outside that handling, such as the final flush or the writing of the exception reply
// itself.
int WebThread::runAndDelete(WebThread* executor) {
  if (!executor) return 0;
  int result = 0;
  try {
    result = executor->execute();
  } catch (...) {
    delete executor;
    throw;
  }
  delete executor;
  return result;
}

int WebThread::execute() {
  // With no request, or one without members, no command runs, yet the flush below still sends what
  // a caller wrote into the reply beforehand.
  if (m_request && m_request->getMemberCount() > 0) {
    const char* target = member(0);
    try {
      if (equals(target, "session")) {
        doSession();
      } else if (equals(target, "admin")) {
        doAdmin();
      } else if (equals(target, "debug")) {
        doDebug();
      } else {
        // Kernel work of all clients is serialised; the lock is left before any exception reply.
        // What the request says is read before the lock is taken.
        const bool proxy = equals(target, "proxy");
        // Only the kind and two numbers are taken out here; runProxy still reads the text member
        // of "new" from the request.
        const ProxyCommand command = proxy ? proxyCommand() : ProxyCommand{};
        CSection guard(&WebServer::requestLock());
        if (proxy) runProxy(command);
      }
    } catch (const CXObject& error) {
      writeException(error);
    } catch (const std::exception& error) {
      // A standard exception carries no catalog code, so it is reported as UNKN0000 with its
      // what() text added to the message after a blank.
      CXObject unknown(CXObject::EX_OBJECT, CKZLString("UNKN"), CKZLString("0000"));
      unknown.appendMessage(CKZLString(" ") + CKZLString(error.what()));
      writeException(unknown);
    } catch (...) {
      writeException(CXObject(CXObject::EX_OBJECT, CKZLString("UNKN"), CKZLString("0000")));
    }
  }
  flush();
  return 0;
}

void WebThread::doSession() {
  const char* command = member(1);
  if (equals(command, "connect")) {
    // A missing member reads as 0, so "session connect 3" is accepted just like "session connect 3
    // 0", while "session connect 3 1" or any first number but 3 is logged as 2507 and answered
    // with -1.
    if (memberNumber(2) == 3 && memberNumber(3) <= 0) {
      writeACK(m_connection ? m_connection->getId() : -1);
    } else {
      logError(MSG_REQUEST_ERROR, CXProtocol("2507"));
      writeACK(-1);
    }
  } else if (equals(command, "reconnect") || equals(command, "loginpublic") ||
             equals(command, "loginprivate")) {
    // Reconnecting and both logins are known words but are always refused; a word not listed in
    // this method leaves the reply empty.
    writeACK(-1);
  }
}

void WebThread::doAdmin() {
  const char* command = member(1);
  WebServer* server = m_connection ? m_connection->getServer() : nullptr;
  const bool allowed = remoteAdminAllowed();
  if (equals(command, "ping")) {
    // The list is opened and closed whether or not remote administration is allowed, so a client
    // that is refused still reads a complete, empty list.
    writeLIST();
    if (allowed) {
      const char* text = member(2);
      // The limit applies to the text without its line number: 1014 bytes are still echoed, 1015
      // are replaced.
      if (std::strlen(text) > kMaxEchoText) text = kEchoTooLong;
      const int lines = memberNumber(3);
      std::string line;
      char number[16];
      // The text "hi" with a count of 2 yields "hi 0000" and "hi 0001"; a missing, zero or
      // negative count yields no line.
      for (int i = 0; i < lines; ++i) {
        std::snprintf(number, sizeof number, " %04d", i);
        line.assign(text);
        line += number;
        writeSTRING(line.c_str());
        perfCountRows(1);
      }
    }
    writeEOT();
  } else if (equals(command, "getConnectList")) {
    writeLIST();
    if (allowed && server) {
      std::vector<CKZLString> lines;
      server->getConnectList(lines);
      for (const CKZLString& line : lines) writeSTRING(line);
    }
    writeEOT();
  } else if (equals(command, "getConnectDetails")) {
    writeStringList({CKZLString("NOT IMPLEMENTED YET")});
  } else if (equals(command, "getSrvStats")) {
    std::vector<CKZLString> lines;
    if (server) server->getSrvStats(lines);
    writeStringList(lines);
  } else if (equals(command, "getConfig")) {
    // The values travel without names, so a reader can tell them apart by position alone; moving
    // or inserting one changes what the reply means.
    writeLIST();
    writeBOOLEAN(allowed ? 1 : 0);
    writeSTRING("false");
    writeBOOLEAN(WebServer::isRequestTracing());
    writeBOOLEAN(WebProtocol::isTracingObjects());
    writeBOOLEAN(WebProtocol::isTracingBytesRead());
    writeBOOLEAN(WebProtocol::isTracingBytesWritten());
    writeEOT();
  } else if (equals(command, "setConfig")) {
    if (m_request && m_request->getMemberCount() >= 6) writeACK(0);
  } else if (equals(command, "accept")) {
    // Any word other than "off", a missing one included, turns accepting on.
    if (allowed && server) server->setAccepting(equals(member(2), "off") ? 0 : 1);
    writeACK(0);
  } else if (equals(command, "trace")) {
    writeLIST();
    writeEOT();
  } else if (equals(command, "kill")) {
    writeACK(0);
  }
}

void WebThread::doDebug() {
  writeLIST();
  if (remoteAdminAllowed() && !equals(member(1), "memtrace") && equals(member(2), "killserver")) {
    // The process ends at once: nothing is flushed and no shutdown runs.
    std::_Exit(0);
  }
  writeEOT();
}

void WebThread::doProxy() {
  // Requires: the request lock.
  runProxy(proxyCommand());
}

// Fields that a command does not use stay 0, and an unknown word stays kOther, which runProxy
// ignores. For "new" the number comes from member 3, because member 2 is text.
WebThread::ProxyCommand WebThread::proxyCommand() const {
  ProxyCommand c;
  const char* command = member(1);
  if (equals(command, "new")) {
    c.kind = ProxyCommand::kNew;
    c.second = memberNumber(3);
  } else if (equals(command, "invoke")) {
    c.kind = ProxyCommand::kInvoke;
    c.first = memberNumber(2);
    c.second = memberNumber(3);
  } else if (equals(command, "delete")) {
    c.kind = ProxyCommand::kDelete;
    c.first = memberNumber(2);
  }
  return c;
}

void WebThread::runProxy(const ProxyCommand& c) {
  // Requires: the request lock.
  if (!m_connection || !m_request) return;
  WebProxy& root = m_connection->getRoot();
  switch (c.kind) {
    case ProxyCommand::kNew:
      root.newObject(member(2), c.second, m_request, &m_reply);
      break;
    case ProxyCommand::kInvoke:
      root.invokeObject(c.first, c.second, m_request, &m_reply);
      break;
    case ProxyCommand::kDelete:
      // No reply stream is passed on, so a delete that succeeds leaves the reply empty; one that
      // throws is still answered by execute.
      root.deleteObject(c.first);
      break;
    case ProxyCommand::kOther:
      break;
  }
}

void WebThread::writeException(const CXObject& error) {
  WebProtocol::writeEXCEPTION(m_reply);
  for (const CXObject* e = &error; e; e = e->getNext()) {
    // The log and the client get differently formatted texts of the same error.
    logError(MSG_REQUEST_ERROR, *e);
    WebProtocol::writeERROR(m_reply, e->getNativeErrorCode(), e->getClientFormattedMessage(),
                            e->getSQLState(), int(e->getType()));
  }
  WebProtocol::writeEOT(m_reply, nullptr);
}

void WebThread::writeStringList(const std::vector<CKZLString>& texts) {
  writeLIST();
  for (const CKZLString& text : texts) writeSTRING(text);
  writeEOT();
}

void WebThread::writeACK(int v) { WebProtocol::writeACK(m_reply, v); }
void WebThread::writeSTRING(const char* text) { WebProtocol::writeSTRING(m_reply, text); }
void WebThread::writeLIST() { WebProtocol::writeLIST(m_reply); }
void WebThread::writeEOT() { WebProtocol::writeEOT(m_reply, nullptr); }
void WebThread::writeBOOLEAN(int v) { WebProtocol::writeBOOLEAN(m_reply, v); }
int WebThread::flush() { return m_reply.flush(); }
int WebThread::getMessageId() { return m_reply.getID(); }

void WebThread::setRequest(ProtoRequest* request) {
  // Without this test, setting the current request again would delete it and keep a dangling
  // pointer.
  if (request == m_request) return;
  delete m_request;
  m_request = request;
}

void WebThread::reuse(int messageId, ProtoRequest* request) {
  m_reply.attach(messageId, m_pipe);
  setRequest(request);
}

bool WebThread::isReusable() {
  // A buffer size other than 4096 shows that the stream has grown, and less than 4096 free shows
  // bytes still waiting; either rules out reuse.
  return m_reply.getBufferSize() == kReplyCapacity && m_reply.available() == kReplyCapacity;
}

const char* WebThread::member(int i) const {
  const char* m = m_request ? m_request->getMember(i) : nullptr;
  // Never returning null lets callers hand the result straight to strcmp, strlen and strtoll.
  return m ? m : "";
}

int WebThread::memberNumber(int i) const {
  // Leading digits as a decimal number (0 when none); values beyond an int saturate.
  const char* text = member(i);
  errno = 0;
  char* end = nullptr;
  // strtoll itself saturates at the ends of long long, so twenty nines still end up as INT_MAX
  // below; "12ab" gives 12 and "ab" gives 0.
  const long long v = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return int(v);
}

bool WebThread::remoteAdminAllowed() const {
  const CProps* props = CGlobal::getPropsObj();
  // Without a properties object remote administration counts as switched off.
  return props && props->getRemoteAdmin() != 0;
}
