// Date and time values: the value is its canonical text, validated whenever it is set; the part
// getters read it back by position.
#include "datetime.h"
#include "textconv.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"
#include "wire.h"

using namespace vrnk::dt;

// Stores a date, time or timestamp as its canonical text, so string getters hand out that text and
// part getters pick digits at fixed offsets. The family class does the storing, setting, reading
// and delimiter stripping; each concrete class supplies canonicalText, which parses and reformats,
// and isCanonical, which lets a read skip the reformatting. Setters go through setString, which
// judges a text before storing it. The stripped form is a cache built on demand by outputText, so
// each change of m_text has to mark it stale.
CKZLDateTimeType::CKZLDateTimeType() : m_stripDelim(0), m_format(0) {
  assignText(CKZLString());
}

CKZLDateTimeType::CKZLDateTimeType(const CKZLDateTimeType& other) : CKZLDateTimeType() {
  copy(other);
}

CKZLDateTimeType& CKZLDateTimeType::operator=(const CKZLDateTimeType& other) {
  if (this != &other) copy(other);
  return *this;
}

CKZLDateTimeType::~CKZLDateTimeType() = default;

CKZLBaseType* CKZLDateTimeType::clone() const { return made(new CKZLDateTimeType(*this)); }

// The stripped text is not copied: assignText marks it stale and outputText rebuilds it when
// asked.
void CKZLDateTimeType::copy(const CKZLBaseType& other) {
  CKZLBaseType::copy(other);
  if (this == &other) return;
  const auto& source = static_cast<const CKZLDateTimeType&>(other);
  m_stripDelim = source.m_stripDelim;
  m_format = source.m_format;
  assignText(source.m_text);
}

void CKZLDateTimeType::assignText(const CKZLString& canonical) {
  m_text = canonical;
  // A leading space means "not built yet". It cannot be mistaken for a result, because outputText
  // drops spaces when it strips.
  m_strippedText = " ";
  m_pData = static_cast<char*>(m_text);
  // No room is added for the terminating zero here, unlike in the character types: a date has
  // length 10.
  m_length = uint32_t(m_text.GetLength());
}

void CKZLDateTimeType::clearValue() { assignText(CKZLString()); }

// The family itself knows no form: nothing is valid.
bool CKZLDateTimeType::canonicalText(const CKZLString&, CKZLString&) const { return false; }

// With m_stripDelim set, the digits are returned without delimiters: "2024-03-05 07:08:09.25"
// becomes "2024030507080925". The result is kept in m_strippedText until the text changes.
CKZLString CKZLDateTimeType::outputText() {
  if (isNull()) return CKZLString();
  if (!m_stripDelim) return m_text;
  // An empty text also strips to an empty one, so it is simply rebuilt on each call.
  if (m_strippedText.IsEmpty() || m_strippedText[0] == ' ') {
    CKZLString stripped;
    for (int i = 0; i < m_text.GetLength(); ++i) {
      const char c = m_text[i];
      if (c != '-' && c != ':' && c != ' ' && c != '.') stripped += c;
    }
    m_strippedText = stripped;
  }
  return m_strippedText;
}

CKZLString CKZLDateTimeType::getString() { return outputText(); }
CKZLString CKZLDateTimeType::getChar() { return outputText(); }
CKZLString CKZLDateTimeType::getVarChar() { return outputText(); }

void CKZLDateTimeType::setString(const CKZLString& text) {
  // The canonical form is built in a local, so the stored value is still untouched when a text is
  // refused.
  CKZLString canonical;
  if (!canonicalText(text, canonical)) invalidText();
  assignText(canonical);
  setNull(0);
}

// A null pointer becomes an empty text, which no form accepts, so it is refused as invalid. The
// character and binary types store an empty value instead.
void CKZLDateTimeType::setString(const char* text) { setString(CKZLString(text ? text : "")); }
void CKZLDateTimeType::setData(const void* data, uint32_t length) {
  if (!data && length) rejectValueOperation();
  // Also keeps the cast to int in range and avoids copying a large block just to refuse it. The
  // longest valid text, a timestamp with nine fraction digits, has 29 characters.
  if (length > 64) invalidText();  // longer than any date or time text
  setString(CKZLString(static_cast<const char*>(data), int(length)));
}
void CKZLDateTimeType::setData(const unsigned char* text) {
  setString(reinterpret_cast<const char*>(text));
}
void CKZLDateTimeType::setData(const char* text) { setString(text); }
void CKZLDateTimeType::setData(const CKZLString& text) { setString(text); }

// Zero stands for a part the form does not have; the concrete classes override the getters of the
// parts they hold.
uint16_t CKZLDateTimeType::getMonth() { return 0; }
uint16_t CKZLDateTimeType::getDay() { return 0; }
uint16_t CKZLDateTimeType::getYear() { return 0; }
uint16_t CKZLDateTimeType::getHour() { return 0; }
uint16_t CKZLDateTimeType::getMinute() { return 0; }
uint16_t CKZLDateTimeType::getSecond() { return 0; }
uint16_t CKZLDateTimeType::getFraction() { return 0; }

// Four bytes of count plus the text: 14 for a date, 12 for a time, 23 for a timestamp without a
// fraction.
uint32_t CKZLDateTimeType::wireBodyLength() const { return 4 + uint32_t(m_text.GetLength()); }

void CKZLDateTimeType::encodeBody(char* to) const {
  encodeCounted(to, bytesOf(m_text), uint32_t(m_text.GetLength()));
}

// A canonical text (what writers send) goes straight from the stream into the value's buffer;
// it is checked where it lies, before the copy, so the check never waits for the bytes just
// stored. Any other text is copied, then brought into the canonical form or refused.
void CKZLDateTimeType::takeText(const char* bytes, int32_t length, bool canonical) {
  assignAny(m_text, bytes, length);
  if (!canonical) [[unlikely]] {
    CKZLString canonicalForm;
    // For dates and times a text that is not canonical is also invalid, since both checks use the
    // same parser. Timestamps are what can pass here, when their fraction ends in zeros.
    if (!canonicalText(m_text, canonicalForm)) {
      // m_text already holds the refused bytes, so the value is emptied before the error is
      // reported.
      assignText(CKZLString());
      invalidBody(" Invalid date or time text.");
    }
    m_text = canonicalForm;
  }
  // Taken after the possible switch to the canonical form, which may have replaced the buffer.
  m_pData = static_cast<char*>(m_text);
  m_length = uint32_t(m_text.GetLength());
  // Without this, outputText could return the digits of the previous value.
  markStale(m_strippedText);
}

int16_t CKZLDateTimeType::readData(CKZLInputStream& in) {
  int32_t length;
  const char* bytes = takeCounted(in, length);
  // `bytes` is what takeCounted handed out, so nothing more may be read from the stream until
  // takeText has copied it. The NULL flag is not changed here.
  takeText(bytes, length, isCanonical(bytes, length));
  return 1;
}

int16_t CKZLDateTimeType::writeData(CKZLOutputStream& out) { return sendBody(out); }

namespace {

// Texts of the value's own class only; a valid text gets the canonical form.
template <bool (*Parse)(std::string_view, DateTimeParts&), std::string (*Form)(const DateTimeParts&)>
bool canonicalOf(const CKZLString& text, CKZLString& canonical) {
  DateTimeParts parts;
  if (!Parse(viewOf(text), parts)) return false;
  canonical = Form(parts).c_str();
  return true;
}

// The length test keeps a value with no text from being read by position; its year is 0. Otherwise
// two pairs are joined: "2024" gives 20 * 100 + 24.
uint16_t yearOf(const CKZLDateTimeType& v, const CKZLString& text) {
  return text.GetLength() >= 4 ? uint16_t(v.twoDigitDTValue(0) * 100 + v.twoDigitDTValue(2)) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CKZLDate: YYYY-MM-DD.

CKZLDate::CKZLDate() { setType(kJdbcDate); }

// A nonzero flag makes a NULL date and the text is not looked at. Otherwise a null or invalid text
// is refused by setString.
CKZLDate::CKZLDate(const char* text, const unsigned char& flag) : CKZLDate() {
  if (flag) setNull(1);
  else setString(text);
}

// The arguments come as month, day, year, while validDate takes the year first. 2, 29, 2024 gives
// "2024-02-29"; the same day in 2023 is refused, as is year 0.
CKZLDate::CKZLDate(const uint16_t& month, const uint16_t& day, const uint16_t& year) : CKZLDate() {
  if (!validDate(year, month, day)) invalidText();
  DateTimeParts parts;
  parts.year = year, parts.month = month, parts.day = day;
  setString(CKZLString(dateText(parts).c_str()));
}

CKZLDate::CKZLDate(const CKZLDate& other) : CKZLDate() { copy(other); }
CKZLDate& CKZLDate::operator=(const CKZLDate& other) {
  if (this != &other) copy(other);
  return *this;
}
CKZLDate::~CKZLDate() = default;

// The date and time classes are final and keep the family's NULL flag and body: their whole
// encoding is built at once, and a body read clears the flag without another call.
void CKZLDate::readValue(CKZLInputStream& in) {
  skipHeader(in);
  int32_t length;
  const char* bytes = takeCounted(in, length);
  // The class is named in the call, so it is bound directly without virtual dispatch.
  takeText(bytes, length, CKZLDate::isCanonical(bytes, length));
  // Cleared last, once takeText has the text in place.
  m_flags &= ~uint32_t(kNullFlag);
}
int CKZLDate::writeValue(CKZLOutputStream& out, uint16_t column) {
  // m_text is sent as it stands; being canonical, it takes the short path in the reader. A false
  // return leaves the whole write to the base class.
  return writeCountedInPlace(out, column, kWireDate, (m_flags & kNullFlag) != 0, m_text)
             ? 1
             : CKZLBaseType::writeValue(out, column);
}

CKZLBaseType* CKZLDate::clone() const { return made(new CKZLDate(*this)); }

bool CKZLDate::canonicalText(const CKZLString& text, CKZLString& canonical) const {
  return canonicalOf<parseDateText, dateText>(text, canonical);
}

// A date has a single spelling, so a text that parses is canonical: "2024-3-5" fails here and is
// not repaired. A negative length becomes a huge size_t and fails the parser's length test.
bool CKZLDate::isCanonical(const char* text, int length) const {
  DateTimeParts parts;
  return parseDateText(std::string_view(text, size_t(length)), parts);
}

CKZLString CKZLDate::getDate() { return outputText(); }
CKZLString CKZLDate::getTimestamp() {
  if (isNull()) return CKZLString();
  const CKZLString midnight = m_text + " 00:00:00";
  if (!m_stripDelim) return midnight;
  // Built from the parts because the stripped cache holds the date alone: "2024-03-05" gives
  // "20240305000000".
  return CKZLString(m_text.Left(4) + m_text.Mid(5, 2) + m_text.Mid(8, 2) + "000000");
}
// Offsets in YYYY-MM-DD: month at 5, day at 8.
uint16_t CKZLDate::getMonth() { return twoDigitDTValue(5); }
uint16_t CKZLDate::getDay() { return twoDigitDTValue(8); }
uint16_t CKZLDate::getYear() { return yearOf(*this, m_text); }

// ---------------------------------------------------------------------------------------------
// CKZLTime: HH:MM:SS.

CKZLTime::CKZLTime() { setType(kJdbcTime); }

CKZLTime::CKZLTime(const char* text, const unsigned char& flag) : CKZLTime() {
  if (flag) setNull(1);
  else setString(text);
}

// Hour 24 and second 60 are refused, so neither an end-of-day 24:00:00 nor a leap second can be
// stored.
CKZLTime::CKZLTime(const uint16_t& hour, const uint16_t& minute, const uint16_t& second)
    : CKZLTime() {
  if (!validTime(hour, minute, second)) invalidText();
  DateTimeParts parts;
  parts.hour = hour, parts.minute = minute, parts.second = second;
  setString(CKZLString(timeText(parts).c_str()));
}

CKZLTime::CKZLTime(const CKZLTime& other) : CKZLTime() { copy(other); }
CKZLTime& CKZLTime::operator=(const CKZLTime& other) {
  if (this != &other) copy(other);
  return *this;
}
CKZLTime::~CKZLTime() = default;

void CKZLTime::readValue(CKZLInputStream& in) {
  skipHeader(in);
  int32_t length;
  const char* bytes = takeCounted(in, length);
  // Same order as in CKZLDate: the check runs on the stream's bytes, then the copy, then the flag.
  takeText(bytes, length, CKZLTime::isCanonical(bytes, length));
  m_flags &= ~uint32_t(kNullFlag);
}
int CKZLTime::writeValue(CKZLOutputStream& out, uint16_t column) {
  return writeCountedInPlace(out, column, kWireTime, (m_flags & kNullFlag) != 0, m_text)
             ? 1
             : CKZLBaseType::writeValue(out, column);
}

CKZLBaseType* CKZLTime::clone() const { return made(new CKZLTime(*this)); }

bool CKZLTime::canonicalText(const CKZLString& text, CKZLString& canonical) const {
  return canonicalOf<parseTimeText, timeText>(text, canonical);
}

// As for dates, the fixed width leaves one spelling per time, so parsing is the whole test.
bool CKZLTime::isCanonical(const char* text, int length) const {
  DateTimeParts parts;
  return parseTimeText(std::string_view(text, size_t(length)), parts);
}

CKZLString CKZLTime::getTime() { return outputText(); }
// Offsets in HH:MM:SS: hour at 0, minute at 3, second at 6.
uint16_t CKZLTime::getHour() { return twoDigitDTValue(0); }
uint16_t CKZLTime::getMinute() { return twoDigitDTValue(3); }
uint16_t CKZLTime::getSecond() { return twoDigitDTValue(6); }

// ---------------------------------------------------------------------------------------------
// CKZLTimestamp: YYYY-MM-DD HH:MM:SS[.fffffffff].

CKZLTimestamp::CKZLTimestamp() { setType(kJdbcTimestamp); }

CKZLTimestamp::CKZLTimestamp(const char* text, const unsigned char& flag) : CKZLTimestamp() {
  if (flag) setNull(1);
  else setString(text);
}

// The fraction is in milliseconds, 0 to 999, and is scaled to nanoseconds for the text: 250
// becomes 250000000 and prints as ".25", 5 prints as ".005", and 0 prints no fraction.
CKZLTimestamp::CKZLTimestamp(const uint16_t& month, const uint16_t& day, const uint16_t& year,
                             const uint16_t& hour, const uint16_t& minute, const uint16_t& second,
                             const uint16_t& fraction)
    : CKZLTimestamp() {
  if (!validDate(year, month, day) || !validTime(hour, minute, second) || fraction > 999)
    invalidText();
  DateTimeParts parts;
  parts.year = year, parts.month = month, parts.day = day;
  parts.hour = hour, parts.minute = minute, parts.second = second;
  parts.nanos = uint32_t(fraction) * 1000000u;
  setString(CKZLString(timestampText(parts).c_str()));
}

CKZLTimestamp::CKZLTimestamp(const CKZLTimestamp& other) : CKZLTimestamp() { copy(other); }
CKZLTimestamp& CKZLTimestamp::operator=(const CKZLTimestamp& other) {
  if (this != &other) copy(other);
  return *this;
}
CKZLTimestamp::~CKZLTimestamp() = default;

// A canonical text that fits the buffer is set in line; takeText takes any other.
void CKZLTimestamp::readValue(CKZLInputStream& in) {
  skipHeader(in);
  int32_t length;
  const char* bytes = takeCounted(in, length);
  // The sign is tested before the cast, since a negative length would become a huge size_t.
  const bool canonical = length >= 0 && isCanonicalTimestamp(bytes, size_t(length));
  // assignShort is tried on checked text alone, so a text needing conversion or refusal reaches
  // m_text through takeText.
  if (canonical && assignShort(m_text, bytes, length)) [[likely]] {
    m_pData = static_cast<char*>(m_text);
    m_length = uint32_t(length);
    // The inline path bypasses assignText and takeText, so it has to mark the stripped text stale
    // itself.
    staleStripped();
  } else {
    // The verdict is passed on, so the text is not checked twice.
    takeText(bytes, length, canonical);
  }
  m_flags &= ~uint32_t(kNullFlag);
}
int CKZLTimestamp::writeValue(CKZLOutputStream& out, uint16_t column) {
  return writeCountedInPlace(out, column, kWireTimestamp, (m_flags & kNullFlag) != 0, m_text)
             ? 1
             : CKZLBaseType::writeValue(out, column);
}

CKZLBaseType* CKZLTimestamp::clone() const { return made(new CKZLTimestamp(*this)); }

// Drops trailing zeros of the fraction: ".500" is read as 500 * 1000000 nanoseconds and written as
// ".5", and ".000" disappears.
bool CKZLTimestamp::canonicalText(const CKZLString& text, CKZLString& canonical) const {
  return canonicalOf<parseTimestampText, timestampText>(text, canonical);
}

// Canonical: no fraction, or one that does not end in a zero.
bool CKZLTimestamp::isCanonical(const char* text, int length) const {
  return length >= 0 && isCanonicalTimestamp(text, size_t(length));
}

CKZLString CKZLTimestamp::getDate() {
  const CKZLString text = outputText();
  // outputText may already have dropped the two hyphens, so the date is 8 or 10 characters long.
  return text.Left(m_stripDelim ? 8 : 10);
}
CKZLString CKZLTimestamp::getTime() {
  const CKZLString text = outputText();
  // The time starts at 8 in the stripped text and at 11 otherwise; the fraction is left out.
  // "2024-03-05 07:08:09.25" gives "070809" or "07:08:09".
  return m_stripDelim ? text.Mid(8, 6) : text.Mid(11, 8);
}
CKZLString CKZLTimestamp::getTimestamp() { return outputText(); }
// Offsets in YYYY-MM-DD HH:MM:SS: month 5, day 8, hour 11, minute 14, second 17.
uint16_t CKZLTimestamp::getMonth() { return twoDigitDTValue(5); }
uint16_t CKZLTimestamp::getDay() { return twoDigitDTValue(8); }
uint16_t CKZLTimestamp::getYear() { return yearOf(*this, m_text); }
uint16_t CKZLTimestamp::getHour() { return twoDigitDTValue(11); }
uint16_t CKZLTimestamp::getMinute() { return twoDigitDTValue(14); }
uint16_t CKZLTimestamp::getSecond() { return twoDigitDTValue(17); }
// The first three fraction digits, as milliseconds.
uint16_t CKZLTimestamp::getFraction() {
  uint16_t ms = 0;
  for (int i = 20; i < 23; ++i) {
    // Missing digits count as zeros, so ".25" gives 250 and a text without a fraction gives 0.
    // Digits past the third are cut, not rounded: ".0019" gives 1.
    const char c = i < m_text.GetLength() ? m_text[i] : '0';
    ms = uint16_t(ms * 10 + (c >= '0' && c <= '9' ? c - '0' : 0));
  }
  return ms;
}
