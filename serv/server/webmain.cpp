// The module's two entries for the launcher: webmain runs the whole server, as a service or a
// console program, and returns when it has stopped; shutdownServer stops it from another thread.
//
// Shutdown order: stop accepting; shut the listed connections' sockets down (each connection
// closes its own); wait for each connection once; join the accept thread; close the kernel
// session under the request lock; release the process globals last, once no server thread can
// use them any more (webmain's own thread does that when it is still running).
#include <atomic>
#include <exception>
#include <mutex>

#include "logsink.h"
#include "perfblock.h"
#include "platform/file.h"
#include "platform/service.h"
#include "vrnk/exceptions.h"
#include "vrnk/export.h"
#include "vrnk/global.h"
#include "webserver.h"

extern "C" VRNK_EXPORT int webmain(int isService, int verbose, HostLogCallback hostLog, int argc,
                                   char** argv);
extern "C" VRNK_EXPORT void shutdownServer();

namespace {

constexpr const char* kServiceName = "Halvorn Varnisk Server";

// Serialises the shutdown walk with the end of webmain, which destroys the server.
std::mutex g_lifeLock;
std::atomic<bool> g_shutdownRan{false};
std::atomic<bool> g_webmainActive{false};
std::atomic<bool> g_globalsReleased{false};

void logError(eMSG_SEVERITY severity, const CXObject& error) {
  CGlobal::messageLog(severity, "%.1024s", (const char*)error.getLogFormattedMessage());
}

CXObject unknownError() {
  return CXObject(CXObject::EX_OBJECT, CKZLString("UNKN"), CKZLString("0000"));
}

void releaseGlobals() {
  if (!g_globalsReleased.exchange(true)) CGlobal::dtor();
}

// Exceptions that nothing catches end the process; they are logged first.
[[noreturn]] void terminateHandler() {
  try {
    logError(MSG_FATAL, unknownError());
  } catch (...) {
  }
  std::abort();
}

void shutdownConnections(bool) {
  std::lock_guard<std::mutex> guard(g_lifeLock);
  if (WebServer* server = CGlobal::getWebServerObj()) server->shutdownConnections();
  // Nothing registers a server thread with CGlobal, so there is none to wait for.
}

}  // namespace

int webmain(int isService, int verbose, HostLogCallback hostLog, int argc, char** argv) {
  g_webmainActive.store(true);
  CGlobal::setWorkingDir();
  setHostLogCallback(hostLog);
  CGlobal::setMessageCallback(serverMessageSink);
  std::set_terminate(terminateHandler);

  int result = 0;
  {
    WebServer server{CKZLString(kServiceName)};
    {
      std::lock_guard<std::mutex> guard(g_lifeLock);
      CGlobal::setWebServerObj(&server);
    }
    try {
      CGlobal::initUTL();
    } catch (const CXObject& error) {
      logError(MSG_REQUEST_ERROR, error);
    }

    pCounterBlock = nullptr;
    if (isService) {
      CGlobal::setIsNTService(1);
      if (!createPerfBlock()) logError(MSG_REQUEST_ERROR, CXApplication(CKZLString("0514")));
      CGlobal::messageLog(MSG_INFO, "Running as a service...");
      platform::ServiceManager::process().enable(argc, argv);
      if (server.StartDispatcher()) {
        result = int(server.getStatus().dwWin32ExitCode);
      } else {
        const int error = platform::lastError();
        result = error ? error : platform::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
      }
      shutdownServer();
    } else if (!CGlobal::isInShutdown()) {
      if (server.OnInit(argc, argv, 0, verbose)) {
        try {
          server.Run();
          server.OnStop();
        } catch (const CXObject& error) {
          logError(MSG_FATAL, error);
        } catch (...) {
          logError(MSG_FATAL, unknownError());
        }
      } else if (!CGlobal::isInShutdown()) {
        // A failed start is a failure for the launcher too; a stop during start-up is not.
        logError(MSG_FATAL, CXApplication(CKZLString("0509")));
        result = 1;
      }
      // The accept loop may also have ended by itself ("accept off"): the connections still end
      // in order before the server goes.
      shutdownServer();
    }

    {
      // Whoever ran the walk, no connection thread outlives the server.
      std::lock_guard<std::mutex> guard(g_lifeLock);
      server.shutdownConnections();
      CGlobal::setWebServerObj(nullptr);
    }
    if (pCounterBlock) closePerfBlock();
  }
  g_webmainActive.store(false);
  if (g_shutdownRan.load()) releaseGlobals();
  return result;
}

void shutdownServer() {
  if (g_shutdownRan.exchange(true)) return;
  CGlobal::setShutdown();
  shutdownConnections(true);
  if (!g_webmainActive.load()) releaseGlobals();
}
