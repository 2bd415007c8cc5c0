// A service for the tests: it runs over its own recording service manager and event log, records
// which of its operations ran, and posts controls at the points a test names.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/eventlog.h"
#include "platform/service.h"
#include "server/ntservice.h"

// Constructed before the service and destroyed after it, which uses both to the end.
struct Recorders {
  platform::ServiceManager manager;
  platform::RecordingEventLog events;
};

class TestService : private Recorders, public NTService {
 public:
  explicit TestService(const char* name = "Test Service") : NTService(name) {
    useServiceManager(manager);
    useEventLog(events);
  }

  platform::ServiceManager& serviceManager() { return manager; }
  platform::RecordingEventLog& eventLog() { return events; }

  // Runs as a service with the launcher's arguments `args`.
  int runAsService(std::vector<const char*> args = {"vrnksrvr"}) {
    manager.enable(int(args.size()), args.data());
    return StartDispatcher();
  }

  // What the operations do.
  int initResult = 1;
  int initErrno = 0;
  int userControlAnswer = 0;
  std::vector<uint32_t> postDuringInit;  // posted while starting
  std::vector<uint32_t> postDuringRun;   // posted once running
  std::vector<uint32_t> handleAfterStop;  // handed to Handler directly once the stop ran
  std::vector<int> signalsDuringRun;     // raised at the process once running

  // What happened: the handled operations in order, "(during start)" marking one that ran before
  // OnInit returned.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> guard(m_callsLock);
    return m_calls;
  }
  std::string callText() {
    std::string text;
    for (const std::string& c : calls()) text += (text.empty() ? "" : " ") + c;
    return text;
  }
  bool runCalled = false;
  std::vector<std::string> serviceArgs;

  int OnInit(int argc, char** argv, int isService, int verbose) override {
    for (int i = 0; i < argc; ++i) serviceArgs.emplace_back(argv[i]);
    record("OnInit");
    for (uint32_t c : postDuringInit) manager.postControl(c);
    // Time for a control that is wrongly delivered during the start to show itself.
    if (!postDuringInit.empty()) m_delivered.waitFor(std::chrono::milliseconds(20));
    m_initReturned = true;
    errno = initErrno;
    return initResult;
  }
  void Run() override {
    runCalled = true;
    for (uint32_t c : postDuringRun) manager.postControl(c);
    for (int s : signalsDuringRun) ::kill(::getpid(), s);
    // Bounded, so a broken stop fails the test instead of hanging it.
    stopLatch().waitFor(std::chrono::seconds(10));
    for (uint32_t c : handleAfterStop) NTService::Handler(c);
  }
  void OnStop() override {
    record("OnStop");
    stopLatch().open();
  }
  int OnInterrogate() override {
    record("OnInterrogate");
    return NTService::OnInterrogate();
  }
  void OnPause() override { record("OnPause"); }
  void OnContinue() override { record("OnContinue"); }
  void OnShutdown() override { record("OnShutdown"); }
  int OnUserControl(uint32_t code) override {
    record("OnUserControl(" + std::to_string(code) + ")");
    return userControlAnswer;
  }

  // Lets a sink test put the object in service mode without a dispatcher.
  void setServiceMode(int on) { m_isService.store(on); }

 private:
  void record(const std::string& call) {
    {
      std::lock_guard<std::mutex> guard(m_callsLock);
      m_calls.push_back(m_initReturned || call == "OnInit" ? call : call + "(during start)");
    }
    if (call != "OnInit") m_delivered.open();
  }

  std::mutex m_callsLock;
  std::vector<std::string> m_calls;
  std::atomic<bool> m_initReturned{false};
  OneShotGate m_delivered;
};

// The states of the recorded reports: "start run run stopping stopped". Repeated stopping and
// stopped reports count once: the handler's closing report of a stop may come before or after the
// service thread reports STOPPED, as the stop releases that thread.
inline std::string stateText(const std::vector<platform::SERVICE_STATUS>& reports) {
  std::string text;
  uint32_t previous = 0;
  for (const platform::SERVICE_STATUS& s : reports) {
    const bool repeated = s.dwCurrentState == previous && (previous == platform::SERVICE_STOP_PENDING ||
                                                           previous == platform::SERVICE_STOPPED);
    previous = s.dwCurrentState;
    if (repeated) continue;
    const char* name = s.dwCurrentState == platform::SERVICE_START_PENDING  ? "start"
                       : s.dwCurrentState == platform::SERVICE_RUNNING      ? "run"
                       : s.dwCurrentState == platform::SERVICE_STOP_PENDING ? "stopping"
                       : s.dwCurrentState == platform::SERVICE_STOPPED      ? "stopped"
                                                                            : "other";
    text += (text.empty() ? "" : " ") + std::string(name);
  }
  return text;
}

// The ids of the recorded events: "105 108".
inline std::string eventIds(const platform::RecordingEventLog& log) {
  std::string text;
  for (const auto& e : log.events()) text += (text.empty() ? "" : " ") + std::to_string(e.eventId);
  return text;
}
