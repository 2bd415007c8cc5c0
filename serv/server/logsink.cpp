// The server's log sink and log file (see logsink.h).
#include "logsink.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "ntservice.h"
#include "vrnk/props.h"

namespace {

// Atomic, because the launcher may set or clear the callback while other threads are logging.
std::atomic<HostLogCallback> g_hostLog{nullptr};

uint16_t eventTypeForSeverity(int severity) {
  switch (severity) {
    case MSG_REQUEST_ERROR:
      return platform::EVENTLOG_WARNING_TYPE;
    case MSG_THREAD_ERROR:
    case MSG_FATAL:
      return platform::EVENTLOG_ERROR_TYPE;
    default:
      return platform::EVENTLOG_INFORMATION_TYPE;
  }
}

// After a failed roll, this tells writeLogFile whether rollLogFile managed to open the log again.
bool isClosed(const CKZLFile& file) { return uint32_t(int(file)) == CKZLFile::hFileNull; }

}  // namespace

void setHostLogCallback(HostLogCallback callback) { g_hostLog.store(callback); }

HostLogCallback getHostLogCallback() { return g_hostLog.load(); }

void serverMessageSink(eMSG_SEVERITY severity, const char* format, ...) {
  if (CGlobal::isInShutdown() || severity == MSG_TRACE || !format) return;
  NTService* service = NTService::instance();
  if (!service) return;
  va_list args;
  va_start(args, format);
  service->sinkLine(severity, format, args);
  va_end(args);
}

void NTService::sinkLine(eMSG_SEVERITY severity, const char* format, va_list args) noexcept {
  try {
    CSection guard(&m_sinkLock);
    // Without properties the line gets no time stamp and skips the event log and the file; only
    // the launcher's callback can still receive it.
    CProps* props = CGlobal::getPropsObj();

    // Room is kept behind the text for the file's "\r\n" and the terminator.
    char line[kSinkLineSize];
    constexpr int kTextRoom = kSinkLineSize - 2;
    int length = formatTimestamp(props ? props->getTimestampFormat() : 0, std::time(nullptr), line,
                                 size_t(kTextRoom));
    const int n = std::vsnprintf(line + length, size_t(kTextRoom - length), format, args);
    // A formatting error leaves just the time stamp. Otherwise n is the length the whole text
    // would have had, so it is capped: a 9-character stamp and 10000 characters of text give 8189,
    // the index of the terminator.
    if (n < 0)
      line[length] = 0;
    else
      length = std::min(length + n, kTextRoom - 1);

    const int isService = m_isService.load();
    if (isService == 1 && props && props->getLogEvent()) {
      try {
        LogEvent(eventTypeForSeverity(severity), kEventLogLine, line);
      } catch (...) {
      }
    }
    // The pointer is loaded once, so the one tested is the one called even if it is cleared
    // meanwhile. Each target has its own try block, so a failure in one does not keep the line
    // from the next.
    if (HostLogCallback host = g_hostLog.load()) {
      try {
        host(line, int(severity), isService);
      } catch (...) {
      }
    }
    if (props && props->getLogFile()) writeLogFile(props, line, length);
  } catch (...) {
    // Nothing of the sink's own may reach the code that logged.
  }
}

void NTService::writeLogFile(CProps* props, char* line, int length) {
  // Requires: the sink lock.
  CKZLString path;
  props->getLogPath(path);
  // The file is opened only when it is not open or the path setting has changed, because the flags
  // create it anew: opening it for each line would empty it each time.
  if (!m_logFileOpen || std::strcmp(path, m_logFilePath) != 0) {
    m_logFilePath = path;
    try {
      m_logFileOpen = m_logFile.open(path, kLogFileOpenFlags);
    } catch (...) {
      // The file is not open now, whatever it was before: the next line tries again.
      m_logFileOpen = 0;
    }
  }
  if (!m_logFileOpen) return;

  bool sizeChecked = true;
  // The check runs before the 500th line is written. After a failed roll the count is not reset,
  // so the next check comes 500 lines later.
  if (++m_logLineCount % kLogSizeCheckLines == 0) {
    try {
      rollLogFile(m_logFile, logSizeLimit(props->getMaxFileSizeMb()));
      m_logLineCount = 0;
    } catch (...) {
      sizeChecked = false;
      // If the log could not be opened again either, the next line starts with a new open.
      if (isClosed(m_logFile)) m_logFileOpen = 0;
    }
  }
  if (!sizeChecked) return;
  line[length] = '\r';
  line[length + 1] = '\n';
  try {
    m_logFile.write(line, unsigned(length + 2));
  } catch (...) {
    // A full disk or a failing device loses this line only.
  }
  // The terminator goes back over the '\r', so the caller's buffer again ends where its text ends.
  line[length] = 0;
}

void rollLogFile(CKZLFile& file, unsigned limit) {
  if (file.getLength() <= limit) return;
  const CKZLString name = file.getFileName();
  const CKZLString backup = logBackupName(name);
  file.close();
  try {
    // A failure is ignored, since there may be no old backup yet; if one is really in the way, the
    // rename decides.
    CKZLFile::remove(backup);
  } catch (...) {
  }
  try {
    CKZLFile::rename(name, backup);
  } catch (...) {
    try {
      // modeNoTruncate keeps the lines already logged, and seeking to the end stops new ones from
      // overwriting them. The rename error is raised even when this works.
      file.open(name, kLogFileOpenFlags | CKZLFile::modeNoTruncate);
      file.seekToEnd();
    } catch (...) {
    }
    throw;
  }
  file.open(name, kLogFileOpenFlags);
}

CKZLString logBackupName(const char* name) {
  if (!name) return CKZLString(".bak");
  const char* slash = std::strrchr(name, '/');
  const char* component = slash ? slash + 1 : name;
  const char* dot = std::strrchr(component, '.');
  // The dot is searched for behind the last slash, so a dot in a directory name does not count;
  // ".log" becomes ".log.bak".
  if (!dot || dot == component) return CKZLString(name) + ".bak";
  // The part up to and including the last dot is kept: "server.old.log" becomes "server.old.bak".
  return CKZLString(name, int(dot + 1 - name)) + "bak";
}

unsigned logSizeLimit(int32_t maxLogFileMb) {
  // The product is formed in 64 bits and then capped: 5 gives 5000000, while 4295 would pass the
  // 32-bit range and gives UINT32_MAX. A negative setting turns into a huge unsigned number and is
  // capped too.
  const uint64_t bytes = uint64_t(uint32_t(maxLogFileMb)) * 1000000u;
  return unsigned(std::min<uint64_t>(bytes, UINT32_MAX));
}

int formatTimestamp(int format, time_t now, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  int n = 0;
  if (format == 1) {
    n = std::snprintf(out, size, "%ld ", static_cast<long>(now));
  } else if (format >= 2 && format <= 4) {
    char text[32];
    // The text has fixed columns, as in "Thu Jan  1 00:00:00 1970": the time starts at 11 and the
    // month at 4, and the 24-character cut drops the line end.
    if (!ctime_r(&now, text)) return 0;
    if (format == 2)
      n = std::snprintf(out, size, "%.8s ", text + 11);
    else if (format == 3)
      n = std::snprintf(out, size, "%.15s ", text + 4);
    else
      n = std::snprintf(out, size, "%.24s ", text);
  }
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  // snprintf returns the uncut length, so a stamp that did not fit is reported as size - 1, the
  // characters really in the buffer.
  return std::min(n, int(size) - 1);
}
