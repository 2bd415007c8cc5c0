// The kernel's server session: the one object through which the server opens the kernel on its
// working directory, registers the callbacks the kernel reports through, and hands over the
// regional settings. DPIntlRepositoryInfo: the record of those settings, laid out byte for byte.
//
// The session reads the data sources of the working directory's vrnkdsn.ini when it is opened.
// Its inner working (data sources, engines) stays inside libvrnkkrnl.so.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

// The regional settings record, 120 bytes; texts are zero-terminated within their fields.
struct DPIntlRepositoryInfo {
  unsigned char dateOrder;       // 1 month first, 2 day first, 3 year first
  unsigned char currDigitsByte;  // the low byte of the currency digits
  char decimalSep;
  char thousandSep;
  unsigned char beep;            // 1 when the beep is on
  unsigned char unused5;
  int16_t country;
  char countryName[20];
  char language[4];
  char listSep[3];
  unsigned char unused35;
  int16_t measure;
  int16_t timeFormat;
  char timeSep[3];
  char am[10];
  char pm[10];
  unsigned char unused63;
  int16_t timeLeadingZero;
  char shortDate[20];
  char longDate[20];
  char currency[3];
  unsigned char unused109;
  int16_t currencyFormat;
  int16_t currDigits;
  int16_t negCurrency;
  int16_t digits;
  int16_t leadingZero;
};
static_assert(sizeof(DPIntlRepositoryInfo) == 120);
static_assert(offsetof(DPIntlRepositoryInfo, country) == 6);
static_assert(offsetof(DPIntlRepositoryInfo, countryName) == 8);
static_assert(offsetof(DPIntlRepositoryInfo, listSep) == 32);
static_assert(offsetof(DPIntlRepositoryInfo, timeSep) == 40);
static_assert(offsetof(DPIntlRepositoryInfo, pm) == 53);
static_assert(offsetof(DPIntlRepositoryInfo, timeLeadingZero) == 64);
static_assert(offsetof(DPIntlRepositoryInfo, currency) == 106);
static_assert(offsetof(DPIntlRepositoryInfo, leadingZero) == 118);

// A callback the kernel calls with its arguments as pointer-width words (texts are passed as
// pointers); `count` is the number of words at `args`. Returns 0.
typedef int16_t (*KZLCallBack)(const intptr_t* args, int count);

// The callback ids the kernel reports through.
enum eKZL_CALLBACK : int {
  KZL_CB_LOGIN_FAILED = 1,  // 5 words, none used
  KZL_CB_TEXT_FOUR = 2,     // 4 words, word 2 a text
  KZL_CB_SQL_TEXT = 3,      // 1 word, the executed SQL text
  KZL_CB_TEXT_FIVE = 4,     // 5 words, word 1 a text
  KZL_CB_ENGINE_ERROR = 16, // 6 words, word 3 the engine's error text
};

// Not locked: opened and closed on one thread before and after the requests, which reach it one at
// a time under the server's request lock.
class VRNK_EXPORT CKZLServerSession : public virtual CKZLObject {
 public:
  // Open statuses besides 0 (success).
  static constexpr int16_t kStatusBadMode = 1;
  static constexpr int16_t kStatusBadDirectory = 2;
  static constexpr int16_t kStatusAlreadyOpen = 3;
  static constexpr int16_t kStatusBadDataSourceFile = 501;
  // The only mode the server opens with.
  static constexpr int kModeServer = 3;
  // The data-source file, in the working directory.
  static constexpr const char* kDataSourceFile = "vrnkdsn.ini";

  CKZLServerSession();
  ~CKZLServerSession() override;
  CKZLServerSession(const CKZLServerSession&) = delete;
  CKZLServerSession& operator=(const CKZLServerSession&) = delete;

  // Opens the session on `directory` (ending in "/" or not): reads the data-source file there.
  // 0 on success; a non-zero status, with the reason logged at severity 3, for another mode than
  // 3, a missing directory, a session already open, or a damaged data-source file (a missing one
  // means no data sources).
  int16_t Open(const char* directory, int mode);
  // Forgets the data sources and the callbacks; 0. A closed session can be opened again.
  int16_t Close();
  // Sets or (with null) clears the callback of an id; 0, or 1 for an id the kernel does not use.
  int16_t RegisterCallBack(int id, KZLCallBack callback);
  // Keeps a copy of the record; 0, or 1 for null.
  int16_t SetIntlConfiguration(const DPIntlRepositoryInfo* info);

  int isOpen() const;
  // The directory given to Open, ending in "/"; empty while closed.
  CKZLString getWorkingDir() const;
  const DPIntlRepositoryInfo& getIntlConfiguration() const;
  // The callback of an id, null when none is registered.
  KZLCallBack getCallBack(int id) const;
  // Calls the callback of an id with `count` words; 0 when none is registered.
  int16_t callBack(int id, const intptr_t* args, int count) const;

  // The data sources read at Open, in file order.
  int getDataSourceCount() const;
  // The name of the i-th data source (0-based); null outside the list.
  const char* getDataSourceName(int i) const;

  struct Impl;
  // The inner state, for the kernel's own classes.
  Impl* impl() const { return m_impl; }

 private:
  Impl* m_impl;
};
