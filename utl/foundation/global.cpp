// CGlobal: process-wide state and the message log.
#include "vrnk/global.h"

#include <cstdio>

#include "platform/process.h"
#include "vrnk/props.h"

std::atomic<CProps*> CGlobal::m_pProps{nullptr};
std::atomic<WebServer*> CGlobal::m_pWebServer{nullptr};
std::atomic<MessageCallback> CGlobal::m_messageCallback{nullptr};
std::atomic<int> CGlobal::m_bInitCSCalled{0};
std::atomic<int> CGlobal::m_numConnects{0};
std::atomic<void*> CGlobal::m_serverThread{nullptr};
std::atomic<int> CGlobal::m_fIsInShutdown{0};
std::atomic<int> CGlobal::m_bIsWindowsNT{-1};
std::atomic<int> CGlobal::m_bIsService{1};

namespace {

// The print lock serialises every log line of the process, formatting and sink call together. It
// is created on first use without a race and never destroyed: threads that outlive shutdown may
// still log, and static destruction order must not pull it away from them.
CRITICAL_SECTION& printLock() {
  static CRITICAL_SECTION* lock = new CRITICAL_SECTION;
  return *lock;
}

}  // namespace

void CGlobal::setMessageCallback(MessageCallback callback) { m_messageCallback.store(callback); }

void CGlobal::initCS() {
  printLock();
  m_bInitCSCalled.store(1);
}

int CGlobal::messageLogV(eMSG_SEVERITY severity, const char* format, va_list args) {
  MessageCallback sink = m_messageCallback.load();
  if (!sink || !format) return 0;
  initCS();
  CSection guard(&printLock());
  char text[kMessageBufferSize];
  int length = std::vsnprintf(text, sizeof text, format, args);
  if (length < 0) {
    text[0] = 0;
    length = 0;
  } else if (length >= kMessageBufferSize) {
    length = kMessageBufferSize - 1;  // cut: vsnprintf has terminated the buffer there
  }
  sink(severity, "%s", text);
  return length;
}

int CGlobal::messageLog(eMSG_SEVERITY severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = messageLogV(severity, format, args);
  va_end(args);
  return n;
}

int CGlobal::messagePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = messageLogV(MSG_INFO, format, args);
  va_end(args);
  return n;
}

int CGlobal::isWindowsNT() {
  int known = m_bIsWindowsNT.load();
  if (known < 0) {
    known = platform::queryIsNT() ? 1 : 0;
    m_bIsWindowsNT.store(known);
  }
  return known;
}

void CGlobal::setWorkingDir() {
  const std::string path = platform::modulePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return;
  platform::changeDirectory(slash == 0 ? "/" : path.substr(0, slash));
}

CKZLString CGlobal::getWorkingDir() {
  CKZLString dir(platform::currentDirectory().c_str());
  if (dir.IsEmpty() || dir[dir.GetLength() - 1] != '/') dir += '/';
  return dir;
}

void CGlobal::dtor() {
  // The print lock itself stays: only its bookkeeping flag is cleared, so a later log call simply
  // marks it initialised again. The settings are retired rather than freed, since threads that
  // outlived the shutdown waits may still read them; the next getPropsObj builds a fresh object.
  m_bInitCSCalled.store(0);
  CProps::retire(m_pProps.exchange(nullptr));
}
