// The event log's mapping onto syslog and the recording log.
#include "platform/eventlog.h"

#include <gtest/gtest.h>
#include <syslog.h>

namespace {

using namespace platform;

TEST(EventLog, TypesMapToSyslogPriorities) {
  struct Case {
    uint16_t type;
    int priority;
  };
  // The last case is a type outside the three named ones, which falls back to LOG_INFO.
  for (const Case& c : {Case{EVENTLOG_ERROR_TYPE, LOG_ERR}, Case{EVENTLOG_WARNING_TYPE, LOG_WARNING},
                        Case{EVENTLOG_INFORMATION_TYPE, LOG_INFO}, Case{0x0008, LOG_INFO}}) {
    EXPECT_EQ(syslogPriority(c.type), c.priority) << c.type;
  }
}

TEST(EventLog, TextNamesTheEventAndCarriesItsStringsAsData) {
  const char* strings[] = {"100% %s %n done", "second"};
  // Each string is added after a single space and percent signs stay as they are. With a count of
  // 0 the array may be null, and the text ends at the colon.
  EXPECT_EQ(eventText(109, 2, strings), "event 109: 100% %s %n done second");
  EXPECT_EQ(eventText(105, 0, nullptr), "event 105:");
  // Through syslog itself: a string full of conversions is logged as it is, never as a format.
  EventLog& log = systemEventLog();
  const EventSourceHandle source = log.registerSource("vrnk-eventlog-test");
  ASSERT_NE(source, 0u);
  EXPECT_TRUE(log.reportEvent(source, EVENTLOG_WARNING_TYPE, 109, 2, strings));
  log.deregisterSource(source);
  // A handle is good only until it is deregistered; after that a report returns false instead of
  // reaching syslog.
  EXPECT_FALSE(log.reportEvent(source, EVENTLOG_WARNING_TYPE, 109, 2, strings));
}

TEST(RecordingEventLog, RefusedRegistrationGivesNoSource) {
  RecordingEventLog log;
  log.refuseRegistration(true);
  EXPECT_EQ(log.registerSource("x"), 0u);
  // Zero is what the refused registration returned, so reporting with it has to fail.
  EXPECT_FALSE(log.reportEvent(0, EVENTLOG_ERROR_TYPE, 103, 0, nullptr));
  log.refuseRegistration(false);
  const EventSourceHandle source = log.registerSource("x");
  EXPECT_TRUE(log.reportEvent(source, EVENTLOG_ERROR_TYPE, 103, 0, nullptr));
  // Only the report made with a real source was recorded.
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].source, "x");
}

}  // namespace
