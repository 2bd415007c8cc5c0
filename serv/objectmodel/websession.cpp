// The kernel session of the process, its callbacks and the regional settings handed to it.
#include "websession.h"

#include <cstring>

#include "protorequest.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"

namespace {

// This one record is shared by all WebSession objects of the process. It has static storage
// because open() hands the kernel its address, and a later open() on any session object overwrites
// it in place.
DPIntlRepositoryInfo g_intl{};

// Copies at most width - 1 characters and a terminating zero into a field of `width` bytes.
void copyField(char* field, int width, const CKZLString& text) {
  // The width counts the terminating zero: with a width of 4, "english" is cut to "eng" and the
  // zero lands at index 3. Bytes behind the zero keep what they held before.
  const size_t n = ::strnlen(text, size_t(width - 1));
  std::memcpy(field, static_cast<const char*>(text), n);
  field[n] = 0;
}

// The first character of a text read into an 11-byte buffer.
char firstChar(IntlProfile& profile, const char* section, const char* key, const char* fallback) {
  const CKZLString text = profile.getString(section, key, fallback);
  // An empty text gives 0, which matches no date order case in readIntlSettings and is stored
  // unchanged as a separator.
  return text.GetLength() > 0 ? static_cast<const char*>(text)[0] : 0;
}

// A text word of a callback, or null when the kernel passed fewer words.
const char* textWord(const intptr_t* args, int count, int word) {
  // Words count from 0, so word 2 needs a count of at least 3. The null goes on to the log
  // helpers, which drop it.
  if (!args || word >= count) return nullptr;
  return reinterpret_cast<const char*>(args[word]);
}

}  // namespace

IntlProfile::~IntlProfile() = default;

CKZLString IntlProfile::getString(const char*, const char*, const char* fallback) {
  return CKZLString(fallback);
}

int IntlProfile::getInt(const char*, const char*, int fallback) { return fallback; }

// ---------------------------------------------------------------------------------------------
// Log helpers and callbacks

void kernelMessageLog(const char* text) {
  const CProps* props = CGlobal::getPropsObj();
  if (!props || !props->getLogSQL() || !text || !*text) return;
  // The text is passed as an argument and not as the format, because SQL may contain percent
  // signs.
  CGlobal::messageLog(MSG_INFO, "%.8000s", text);
}

// The two helpers obey separate switches, so with SQL logging and request tracing both on, the
// text is logged twice: as MSG_INFO and as MSG_REQUEST_ERROR.
void kernelErrorLog(const char* text) {
  kernelMessageLog(text);
  traceLine(text);
}

void traceLine(const char* text) {
  if (!ProtoRequest::isTracingRequests() || !text) return;
  CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", text);
}

int16_t loginFailedCallback(const intptr_t*, int) {
  kernelErrorLog("Unable to login to that database.");
  return 0;
}

int16_t kernelTextCallbackFourArgs(const intptr_t* args, int count) {
  kernelMessageLog(textWord(args, count, 1));
  return 0;
}

int16_t kernelTextCallbackOneArg(const intptr_t* args, int count) {
  kernelMessageLog(textWord(args, count, 0));
  return 0;
}

int16_t kernelTextCallbackFiveArgs(const intptr_t* args, int count) {
  kernelMessageLog(textWord(args, count, 0));
  return 0;
}

int16_t kernelErrorCallback(const intptr_t* args, int count) {
  kernelErrorLog(textWord(args, count, 2));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// WebSession

WebSession* WebSession::instance() {
  // Initialisation of a function static is thread-safe, and since the object is never deleted, no
  // destructor runs for it at process exit.
  static WebSession* session = new WebSession;
  return session;
}

WebSession::WebSession() : m_pServerSession(nullptr), m_profile(nullptr), m_closed(false) {}

WebSession::~WebSession() = default;

DPIntlRepositoryInfo& WebSession::intlRecord() { return g_intl; }

CKZLServerSession* WebSession::getServerSession() {
  // open() below takes the same mutex again on this thread, which is why it has to be recursive.
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  if (m_closed) return nullptr;
  // The status needs no test here: a failed open() has left the pointer null, and that null is
  // returned. A kernel exception passes through to the caller.
  if (!m_pServerSession) open(CGlobal::getWorkingDir());
  return m_pServerSession;
}

int16_t WebSession::open(const char* directory) {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  // A closed session object refuses to open again, so nothing can bring the kernel session back
  // after the service has stopped.
  if (m_closed) throw CXVerification("5501");
  if (!m_pServerSession) {
    m_pServerSession = new CKZLServerSession;
    if (!m_pServerSession) throw CXMemory("1502");
  }
  CGlobal::messageLog(MSG_INFO, "Working dir <%.1024s>", directory ? directory : "");
  try {
    const int16_t status = m_pServerSession->Open(directory, CKZLServerSession::kModeServer);
    // This exit and the catch block both reset the pointer, which is what lets the next
    // getServerSession() try again with a new object.
    if (status != 0) {
      delete m_pServerSession;
      m_pServerSession = nullptr;
      return status;
    }
    m_pServerSession->RegisterCallBack(KZL_CB_LOGIN_FAILED, &loginFailedCallback);
    m_pServerSession->RegisterCallBack(KZL_CB_TEXT_FOUR, &kernelTextCallbackFourArgs);
    m_pServerSession->RegisterCallBack(KZL_CB_SQL_TEXT, &kernelTextCallbackOneArg);
    m_pServerSession->RegisterCallBack(KZL_CB_TEXT_FIVE, &kernelTextCallbackFiveArgs);
    m_pServerSession->RegisterCallBack(KZL_CB_ENGINE_ERROR, &kernelErrorCallback);
    // Either profile is needed only while the settings are read, because the record receives
    // copies of the texts.
    IntlProfile defaults;
    readIntlSettings(&g_intl, m_profile ? *m_profile : defaults);
    m_pServerSession->SetIntlConfiguration(&g_intl);
  } catch (...) {
    delete m_pServerSession;
    m_pServerSession = nullptr;
    throw;
  }
  return 0;
}

void WebSession::close() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  // The flag is set before the null test, so close() bars later opens even when no kernel session
  // was ever made.
  m_closed = true;
  if (!m_pServerSession) return;
  try {
    m_pServerSession->Close();
  } catch (CXObject&) {
    // Closing goes on: the session is deleted whatever Close reports.
  }
  // Pointers handed out earlier by getServerSession() are dead from here on.
  delete m_pServerSession;
  m_pServerSession = nullptr;
}

void WebSession::readIntlSettings(DPIntlRepositoryInfo* info, IntlProfile& profile) {
  if (!info) return;
  // Only the first letter decides: "dd.MM.yyyy" gives 2 and "yyyy-MM-dd" gives 3.
  switch (firstChar(profile, "intl", "sShortDate", "MM/DD/YY")) {
    case 'M': case 'm': info->dateOrder = 1; break;
    case 'D': case 'd': info->dateOrder = 2; break;
    case 'Y': case 'y': info->dateOrder = 3; break;
    default: break;  // the order stays as it was
  }
  // The low byte alone is kept, so 258 becomes 2. The same key is read again below for the 16-bit
  // currDigits.
  info->currDigitsByte = static_cast<unsigned char>(profile.getInt("intl", "iCurrDigits", 2) & 0xFF);
  info->decimalSep = firstChar(profile, "intl", "sDecimal", ".");
  info->thousandSep = firstChar(profile, "intl", "sThousand", ",");
  // The test is for a capital Y: "Yes" gives 1, "yes" gives 0.
  info->beep = firstChar(profile, "windows", "Beep", "No") == 'Y' ? 1 : 0;

  auto text = [&](char* field, int width, const char* key, const char* fallback) {
    copyField(field, width, profile.getString("intl", key, fallback));
  };
  auto number = [&](int16_t& field, const char* key, int fallback) {
    // Going through unsigned keeps the low 16 bits: 65537 is stored as 1 and 65535 as -1.
    field = int16_t(uint16_t(unsigned(profile.getInt("intl", key, fallback)) & 0xFFFF));
  };
  number(info->country, "iCountry", 1);
  text(info->countryName, 20, "sCountry", "United States");
  text(info->language, 4, "sLanguage", "enu");
  text(info->listSep, 3, "sList", ",");
  number(info->measure, "iMeasure", 1);
  number(info->timeFormat, "iTime", 0);
  text(info->timeSep, 3, "sTime", ":");
  text(info->am, 10, "s1159", "AM");
  text(info->pm, 10, "s2359", "PM");
  number(info->timeLeadingZero, "iTLZero", 0);
  text(info->shortDate, 20, "sShortDate", "M/d/yy");
  // The default has 19 characters and fills the field exactly with its zero; a longer default
  // would be cut.
  text(info->longDate, 20, "sLongDate", "dddd, MMMM dd, yyyy");
  text(info->currency, 3, "sCurrency", "$");
  number(info->currencyFormat, "iCurrency", 0);
  number(info->currDigits, "iCurrDigits", 2);
  number(info->negCurrency, "iNegCurr", 0);
  number(info->digits, "iDigits", 2);
  number(info->leadingZero, "iLzero", 1);
}
