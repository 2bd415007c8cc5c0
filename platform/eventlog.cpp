// The event log over syslog(3), and the recording log of the tests (see eventlog.h).
#include "platform/eventlog.h"

#include <syslog.h>

namespace platform {

// Delivers numbered events either to syslog or to an in-memory record for tests. With both logs a
// source is registered first, and reports through its handle are accepted until it is
// deregistered. For syslog, eventText joins the strings into one line, sent at the priority chosen
// here; the recorder copies them unjoined. Each log guards its own state with a mutex.
int syslogPriority(uint16_t type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
      return LOG_ERR;
    case EVENTLOG_WARNING_TYPE:
      return LOG_WARNING;
    default:
      return LOG_INFO;
  }
}

std::string eventText(uint32_t eventId, uint16_t count, const char* const* strings) {
  std::string text = "event " + std::to_string(eventId) + ":";
  for (uint16_t i = 0; i < count; ++i) {
    // A null array or entry is skipped without leaving a blank: event 7 with "a", null, "c" gives
    // "event 7: a c".
    if (!strings || !strings[i]) continue;
    text += ' ';
    text += strings[i];
  }
  return text;
}

namespace {

class SyslogEventLog : public EventLog {
 public:
  EventSourceHandle registerSource(const char* name) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!name) return 0;
    // openlog keeps the pointer it is given: the identity lives in this object.
    m_ident = name;
    ::openlog(m_ident.c_str(), LOG_PID, LOG_DAEMON);
    m_open = true;
    // Each successful registration yields this same handle, so a second one renames the shared
    // identity and one deregistration closes it for both.
    return 1;
  }

  bool reportEvent(EventSourceHandle source, uint16_t type, uint32_t eventId, uint16_t count,
                   const char* const* strings) override {
    if (source != 1) return false;
    const std::string text = eventText(eventId, count, strings);
    // Held through the syslog call, so that no registration can change m_ident, whose buffer
    // openlog still points to, midway.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_open) return false;
    ::syslog(syslogPriority(type), "%s", text.c_str());
    return true;
  }

  void deregisterSource(EventSourceHandle source) override {
    std::lock_guard<std::mutex> guard(m_lock);
    if (source != 1 || !m_open) return;
    ::closelog();
    m_open = false;
  }

 private:
  std::mutex m_lock;
  std::string m_ident;
  bool m_open = false;
};

}  // namespace

EventLog& systemEventLog() {
  // Never destroyed: threads may report events while static destruction runs.
  static EventLog* log = new SyslogEventLog;
  return *log;
}

EventSourceHandle RecordingEventLog::registerSource(const char* name) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_refuse || !name) return 0;
  m_sources.emplace_back(name);
  // Grows in step with m_sources, whose new size is the handle: the first source gets 1 and sits
  // at index 0.
  m_open.push_back(true);
  return m_sources.size();
}

bool RecordingEventLog::reportEvent(EventSourceHandle source, uint16_t type, uint32_t eventId,
                                    uint16_t count, const char* const* strings) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (source == 0 || source > m_sources.size() || !m_open[source - 1]) return false;
  Event e{m_sources[source - 1], type, eventId, {}};
  for (uint16_t i = 0; i < count; ++i) e.strings.emplace_back(strings[i] ? strings[i] : "");
  m_events.push_back(std::move(e));
  return true;
}

void RecordingEventLog::deregisterSource(EventSourceHandle source) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Only the flag is cleared; the entry stays, so handles are not reused and registrations() still
  // lists the name.
  if (source != 0 && source <= m_sources.size()) m_open[source - 1] = false;
}

void RecordingEventLog::refuseRegistration(bool refuse) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_refuse = refuse;
}

std::vector<RecordingEventLog::Event> RecordingEventLog::events() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_events;
}

std::vector<std::string> RecordingEventLog::registrations() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sources;
}

int RecordingEventLog::openSources() const {
  std::lock_guard<std::mutex> guard(m_lock);
  int n = 0;
  for (bool open : m_open) n += open ? 1 : 0;
  return n;
}

}  // namespace platform
