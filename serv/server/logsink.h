// The server's log sink: the message callback every CGlobal::messageLog line of the process ends
// in once the server runs. It drops trace lines, puts a time stamp in front and hands the line to
// the event log (service mode, under bLogToEvent), the launcher's callback and the log file
// (under bLogToFile), which it opens, reopens and rolls to one backup by itself. Its state lives
// in the process's NTService.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "vrnk/export.h"
#include "vrnk/global.h"
#include "vrnk/kzlfile.h"
#include "vrnk/kzlstring.h"

// The launcher's log callback: a line without line end, its severity and the service flag; (null,
// 0, 0) is the start-up signal. It must not log back into the server.
typedef void (*HostLogCallback)(const char* text, int severity, int isService);

// The line buffer: time stamp and text are cut to fit it with the file's line end.
inline constexpr int kSinkLineSize = 8192;
// Lines between two size checks of the log file.
inline constexpr unsigned kLogSizeCheckLines = 500;
// The log file's open flags: create anew, write, others may read.
inline constexpr unsigned kLogFileOpenFlags = CKZLFile::modeCreate | CKZLFile::shareDenyWrite |
                                              CKZLFile::modeWrite;

// Sets (or, with null, clears) the launcher's callback.
VRNK_EXPORT void setHostLogCallback(HostLogCallback callback);
VRNK_EXPORT HostLogCallback getHostLogCallback();

// The sink (the type of CGlobal::setMessageCallback). Does nothing during shutdown, for trace
// lines, or while no NTService exists. Never raises: its own failures (opening, writing, rolling
// the log file) are swallowed, and the line still reaches the other targets.
VRNK_EXPORT void serverMessageSink(eMSG_SEVERITY severity, const char* format, ...);

// Rolls the log file to its backup when it is longer than `limit` bytes: removes an old backup,
// renames the log to it and opens the log anew, empty. When the rename fails the log is opened
// again with its lines kept (writing goes on at its end) and the error is raised.
VRNK_EXPORT void rollLogFile(CKZLFile& file, unsigned limit);

// The backup's name: the extension of the final path component replaced by "bak"
// ("logs/server.log" -> "logs/server.bak"), or ".bak" appended when that component has none
// ("vrnk.d/server" -> "vrnk.d/server.bak"; a leading dot starts no extension).
VRNK_EXPORT CKZLString logBackupName(const char* name);

// The size limit of MaxLogFileMb decimal megabytes, in bytes, held to what a 32-bit length can
// reach.
VRNK_EXPORT unsigned logSizeLimit(int32_t maxLogFileMb);

// Writes the time-stamp prefix of TimestampFormat `format` for `now` into `out` (at most `size`
// bytes, terminated) and returns its length: 1 "<seconds> ", 2 "hh:mm:ss ", 3 "Mmm dd hh:mm:ss ",
// 4 "Www Mmm dd hh:mm:ss yyyy ", anything else nothing. Local time.
VRNK_EXPORT int formatTimestamp(int format, time_t now, char* out, size_t size);
