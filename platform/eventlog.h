// The system event log: syslog(3) on this platform, and a recording log for tests. The service shell
// registers one event source under its name and reports numbered events of a type, each with up to
// a few strings; the strings are always passed as data, never as a format.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Event types.
inline constexpr uint16_t EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr uint16_t EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr uint16_t EVENTLOG_INFORMATION_TYPE = 0x0004;

// A registered event source; 0 is "none".
using EventSourceHandle = uintptr_t;

class EventLog {
 public:
  virtual ~EventLog() = default;
  // Registers a source named `name`; 0 when that is refused.
  virtual EventSourceHandle registerSource(const char* name) = 0;
  // Reports event `eventId` of `type` with `count` strings. False for an unknown source.
  virtual bool reportEvent(EventSourceHandle source, uint16_t type, uint32_t eventId, uint16_t count,
                           const char* const* strings) = 0;
  virtual void deregisterSource(EventSourceHandle source) = 0;
};

// The syslog priority of an event type: error -> LOG_ERR, warning -> LOG_WARNING, anything else
// -> LOG_INFO.
int syslogPriority(uint16_t type);

// The text one event is logged with: "event <id>: <strings joined by blanks>".
std::string eventText(uint32_t eventId, uint16_t count, const char* const* strings);

// The process's event log over syslog: a source opens the log under its name (facility daemon,
// with the process id); there is one source per process, as openlog keeps one identity.
EventLog& systemEventLog();

// Records every call, for tests. Thread-safe.
class RecordingEventLog : public EventLog {
 public:
  struct Event {
    std::string source;
    uint16_t type;
    uint32_t eventId;
    std::vector<std::string> strings;
  };

  EventSourceHandle registerSource(const char* name) override;
  bool reportEvent(EventSourceHandle source, uint16_t type, uint32_t eventId, uint16_t count,
                   const char* const* strings) override;
  void deregisterSource(EventSourceHandle source) override;

  // Makes later registrations fail (or succeed again).
  void refuseRegistration(bool refuse);
  std::vector<Event> events() const;
  // Names of every source registered so far, in order.
  std::vector<std::string> registrations() const;
  int openSources() const;

 private:
  mutable std::mutex m_lock;
  bool m_refuse = false;
  std::vector<std::string> m_sources;  // index + 1 is the handle
  std::vector<bool> m_open;
  std::vector<Event> m_events;
};

}  // namespace platform
