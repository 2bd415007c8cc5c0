// WebSession: the process's one kernel server session, opened on the server's working directory
// with the server's callbacks and the regional settings, and closed once when the service stops.
// IntlProfile: where the regional settings come from; the server's profile has no entries, so
// every setting takes its default.
#pragma once

#include <cstdint>
#include <mutex>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlsession.h"
#include "vrnk/kzlstring.h"

class VRNK_EXPORT IntlProfile {
 public:
  virtual ~IntlProfile();
  // The text of [section] key, at most size - 1 characters, or the default.
  virtual CKZLString getString(const char* section, const char* key, const char* fallback);
  // The number of [section] key, or the default.
  virtual int getInt(const char* section, const char* key, int fallback);
};

class VRNK_EXPORT WebSession : public virtual CKZLObject {
 public:
  // The process's session, made on first use; it lives as long as the process.
  static WebSession* instance();

  // A session object of its own (the process uses instance(); tests make their own).
  WebSession();
  // Leaves the kernel session alone: close() deletes it.
  ~WebSession() override;
  WebSession(const WebSession&) = delete;
  WebSession& operator=(const WebSession&) = delete;

  // The kernel session, opened on CGlobal::getWorkingDir() when there is none yet; null when
  // opening failed (the next call tries again) and for good once close() ran.
  CKZLServerSession* getServerSession();
  // Opens the kernel session on `directory`: 0, or the kernel's status (no session is kept then).
  // A kernel exception is passed on after the session is deleted.
  int16_t open(const char* directory);
  // Closes and deletes the kernel session; later uses get null. Requires: no request runs
  // (called when the service stops, after the connections ended).
  void close();

  // Fills the record from the profile ([intl] and [windows] entries, the defaults when absent).
  static void readIntlSettings(DPIntlRepositoryInfo* info, IntlProfile& profile);
  // The process-wide record handed to the kernel; zero until the first successful open.
  static DPIntlRepositoryInfo& intlRecord();

  // The profile open() reads; null (the default) means one without entries. Not owned.
  void setProfile(IntlProfile* profile) { m_profile = profile; }

 private:
  std::recursive_mutex m_mutex;  // open on the start-up thread against the test entries' thread
  CKZLServerSession* m_pServerSession;  // owned
  IntlProfile* m_profile;
  bool m_closed;
};

// The log helpers and the callbacks registered with the kernel (words counted from 0 here: the
// text of kernelTextCallbackFourArgs is word 1).
VRNK_EXPORT void kernelMessageLog(const char* text);
VRNK_EXPORT void kernelErrorLog(const char* text);
VRNK_EXPORT void traceLine(const char* text);
VRNK_EXPORT int16_t loginFailedCallback(const intptr_t* args, int count);
VRNK_EXPORT int16_t kernelTextCallbackFourArgs(const intptr_t* args, int count);
VRNK_EXPORT int16_t kernelTextCallbackOneArg(const intptr_t* args, int count);
VRNK_EXPORT int16_t kernelTextCallbackFiveArgs(const intptr_t* args, int count);
VRNK_EXPORT int16_t kernelErrorCallback(const intptr_t* args, int count);
