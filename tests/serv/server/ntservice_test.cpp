// The service shell over a recording service manager: control handling in every state, the
// order of the reported states, start failures and the stop signals.
#include "server/ntservice.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testservice.h"

using namespace platform;

namespace {

struct ControlCase {
  const char* name;
  std::vector<uint32_t> duringInit;
  std::vector<uint32_t> duringRun;
  std::vector<uint32_t> afterStop;  // handed to Handler directly, past the manager
  int userControlAnswer;
  int initResult;
  const char* calls;
  const char* events;
  const char* states;
};

// Every case ends with a stop so that the run ends; the stop adds "OnStop", "108" and
// "stopping stopped". A control that is handled adds the handler's report of the status.
const ControlCase kControlCases[] = {
    {"Stop", {}, {1}, {}, 0, 1, "OnInit OnStop", "105 108", "start run stopping stopped"},
    {"Pause", {}, {2, 1}, {}, 0, 1, "OnInit OnPause OnStop", "105 108",
     "start run run stopping stopped"},
    {"Continue", {}, {3, 1}, {}, 0, 1, "OnInit OnContinue OnStop", "105 108",
     "start run run stopping stopped"},
    // Interrogation reports the status itself, then the handler reports it again.
    {"Interrogate", {}, {4, 1}, {}, 0, 1, "OnInit OnInterrogate OnStop", "105 108",
     "start run run run stopping stopped"},
    {"Shutdown", {}, {5, 1}, {}, 0, 1, "OnInit OnShutdown OnStop", "105 108",
     "start run run stopping stopped"},
    {"UnknownSystemCode6", {}, {6, 1}, {}, 0, 1, "OnInit OnStop", "105 106 108",
     "start run run stopping stopped"},
    {"UnknownSystemCode127", {}, {127, 1}, {}, 0, 1, "OnInit OnStop", "105 106 108",
     "start run run stopping stopped"},
    {"UserCode128Refused", {}, {128, 1}, {}, 0, 1, "OnInit OnUserControl(128) OnStop", "105 106 108",
     "start run run stopping stopped"},
    {"UserCode128Handled", {}, {128, 1}, {}, 1, 1, "OnInit OnUserControl(128) OnStop", "105 108",
     "start run run stopping stopped"},
    {"StopWhenIdleRefused", {}, {129, 1}, {}, 0, 1, "OnInit OnUserControl(129) OnStop", "105 108",
     "start run run stopping stopped"},
    // 129 accepted is the stop: the stop posted after it arrives while stopping and is dropped.
    {"StopWhenIdleAccepted", {}, {129, 1}, {}, 1, 1, "OnInit OnUserControl(129) OnStop", "105 108",
     "start run stopping stopped"},
    {"UserCode130Refused", {}, {130, 1}, {}, 0, 1, "OnInit OnUserControl(130) OnStop", "105 106 108",
     "start run run stopping stopped"},
    {"SecondStopDropped", {}, {1, 1}, {}, 0, 1, "OnInit OnStop", "105 108",
     "start run stopping stopped"},
    {"ShutdownAfterStopDropped", {}, {1, 5}, {}, 0, 1, "OnInit OnStop", "105 108",
     "start run stopping stopped"},
    // Controls that reach the handler after the stop ran do not run it again; interrogation is
    // still answered.
    {"HandlerAfterStopRunsNoStopWork", {}, {1}, {1, 5, 129, 2, 130}, 1, 1, "OnInit OnStop", "105 108",
     "start run stopping stopped"},
    {"HandlerAfterStopStillInterrogates", {}, {1}, {4}, 0, 1, "OnInit OnStop OnInterrogate", "105 108",
     "start run stopping stopped"},
    // Controls that arrive while the service starts wait until it runs.
    {"PauseDuringStartHeldBack", {2}, {1}, {}, 0, 1, "OnInit OnPause OnStop", "105 108",
     "start run run stopping stopped"},
    {"StopDuringStartHeldBack", {1}, {}, {}, 0, 1, "OnInit OnStop", "105 108",
     "start run stopping stopped"},
    {"StopDuringFailedStartDropped", {1}, {}, {}, 0, 0, "OnInit", "104", "start stopped"},
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class ControlHandling : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlHandling, RunsTheOperationsReportsTheStatesAndTheEvents) {
  const ControlCase& c = GetParam();
  TestService service;
  service.postDuringInit = c.duringInit;
  service.postDuringRun = c.duringRun;
  service.handleAfterStop = c.afterStop;
  service.userControlAnswer = c.userControlAnswer;
  service.initResult = c.initResult;

  EXPECT_EQ(service.runAsService(), 1);
  EXPECT_EQ(service.callText(), c.calls);
  EXPECT_EQ(eventIds(service.eventLog()), c.events);
  EXPECT_EQ(stateText(service.serviceManager().reports()), c.states);
  EXPECT_EQ(service.runCalled, c.initResult == 1);
  EXPECT_EQ(service.isRunning(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryControl, ControlHandling, ::testing::ValuesIn(kControlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceShell, InitialStatusAcceptsOnlyStop) {
  TestService service;
  const SERVICE_STATUS s = service.getStatus();
  EXPECT_EQ(s.dwServiceType, 0x10u);
  EXPECT_EQ(s.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(s.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(s.dwWin32ExitCode, 0u);
  EXPECT_EQ(NTService::instance(), &service);
}

TEST(ServiceShell, FailedStartNeverReportsSuccess) {
  struct Case {
    int errnoLeft;
    uint32_t exitCode;
    uint32_t specificCode;
  };
  // With no system error left, the start still fails with a code of the service's own.
  for (const Case& c : {Case{EADDRINUSE, uint32_t(EADDRINUSE), 0}, Case{0, 1066, 1}}) {
    SCOPED_TRACE(c.errnoLeft);
    TestService service;
    service.initResult = 0;
    service.initErrno = c.errnoLeft;
    EXPECT_EQ(service.runAsService(), 1);
    EXPECT_FALSE(service.runCalled);
    EXPECT_EQ(eventIds(service.eventLog()), "104");
    const auto reports = service.serviceManager().reports();
    ASSERT_EQ(stateText(reports), "start stopped");
    EXPECT_EQ(reports.back().dwWin32ExitCode, c.exitCode);
    EXPECT_EQ(reports.back().dwServiceSpecificExitCode, c.specificCode);
  }
}

TEST(ServiceShell, SuccessfulRunEndsWithExitCodeZero) {
  TestService service;
  service.initErrno = ENOENT;  // left over by a successful start: not a failure
  service.postDuringRun = {1};
  service.runAsService();
  EXPECT_EQ(service.serviceManager().reports().back().dwWin32ExitCode, 0u);
}

TEST(ServiceShell, RefusedHandlerRegistrationReportsEvent103AndNoStatus) {
  TestService service;
  service.serviceManager().refuseRegistration(true);
  EXPECT_EQ(service.runAsService(), 1);
  EXPECT_TRUE(service.calls().empty());
  EXPECT_EQ(eventIds(service.eventLog()), "103");
  EXPECT_TRUE(service.serviceManager().reports().empty());
}

TEST(ServiceShell, NotStartedAsServiceReturnsAtOnce) {
  TestService service;
  errno = 0;
  EXPECT_EQ(service.StartDispatcher(), 0);
  EXPECT_EQ(errno, ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_TRUE(service.calls().empty());
  EXPECT_TRUE(service.serviceManager().registrations().empty());
}

TEST(ServiceShell, ServiceEntryGetsTheLaunchersArgumentsUnderTheServiceName) {
  TestService service;
  service.postDuringRun = {1};
  service.runAsService({"/opt/vrnk/vrnksrvr", "-port", "7000"});
  EXPECT_EQ(service.serviceArgs, (std::vector<std::string>{"Test Service", "-port", "7000"}));
}

TEST(ServiceShell, LongNameIsCutTo63Characters) {
  const std::string longName(70, 'n');
  TestService service(longName.c_str());
  service.postDuringRun = {1};
  service.runAsService();
  const std::string cut(63, 'n');
  EXPECT_EQ(service.getName(), cut);
  ASSERT_EQ(service.serviceManager().registrations().size(), 1u);
  EXPECT_EQ(service.serviceManager().registrations()[0], cut);
  ASSERT_FALSE(service.eventLog().registrations().empty());
  EXPECT_EQ(service.eventLog().registrations()[0], cut);
}

TEST(ServiceShell, ConsoleModeReportsNoEventsAndRegistersNoSource) {
  TestService service;
  EXPECT_EQ(service.LogEvent(EVENTLOG_ERROR_TYPE, 106), 0);
  EXPECT_TRUE(service.eventLog().registrations().empty());
}

TEST(ServiceShell, EventSourceIsRegisteredOnceAndReleasedWithTheService) {
  Recorders outlives;
  {
    struct Plain : NTService {
      using NTService::NTService;
      void serviceMode() { m_isService.store(1); }
    } service("Plain");
    service.useEventLog(outlives.events);
    service.serviceMode();
    EXPECT_EQ(service.LogEvent(EVENTLOG_WARNING_TYPE, 109, "one", nullptr, "three"), 1);
    EXPECT_EQ(service.LogEvent(EVENTLOG_INFORMATION_TYPE, 105), 1);
    EXPECT_EQ(outlives.events.registrations().size(), 1u);
    const auto events = outlives.events.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(events[0].strings, (std::vector<std::string>{"one", "three"}));
    EXPECT_TRUE(events[1].strings.empty());
  }
  EXPECT_EQ(outlives.events.openSources(), 0);
  EXPECT_EQ(NTService::instance(), nullptr);
}

// The base service's Run waits while running and ends as soon as the stop clears the flag.
TEST(ServiceShell, BaseRunEndsOnStop) {
  Recorders outlives;
  NTService service("Base");
  service.useServiceManager(outlives.manager);
  service.useEventLog(outlives.events);
  outlives.manager.postControl(SERVICE_CONTROL_STOP);  // held back until the service runs
  const char* args[] = {"vrnksrvr"};
  outlives.manager.enable(1, args);
  EXPECT_EQ(service.StartDispatcher(), 1);
  EXPECT_EQ(stateText(outlives.manager.reports()), "start run stopping stopped");
  EXPECT_EQ(service.isRunning(), 0);
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, StopsTheRunningServiceOnce) {
  TestService service;
  // Two signals: the second arrives while stopping (or merges with the first) and runs nothing.
  service.signalsDuringRun = {GetParam(), GetParam()};
  EXPECT_EQ(service.runAsService(), 1);
  EXPECT_EQ(service.callText(), "OnInit OnStop");
  EXPECT_EQ(eventIds(service.eventLog()), "105 108");
  EXPECT_EQ(stateText(service.serviceManager().reports()), "start run stopping stopped");
  // The dispatcher gave the signals back unblocked and none is left pending.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

TEST(ServiceManagerSignals, OnlyTermAndIntStandForTheStop) {
  EXPECT_EQ(controlForSignal(SIGTERM), SERVICE_CONTROL_STOP);
  EXPECT_EQ(controlForSignal(SIGINT), SERVICE_CONTROL_STOP);
  EXPECT_EQ(controlForSignal(SIGHUP), 0u);
  EXPECT_EQ(controlForSignal(SIGUSR1), 0u);
}

}  // namespace
