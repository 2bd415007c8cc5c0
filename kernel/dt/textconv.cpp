// Text to number, date and time conversions of the text-holding value classes.
#include "textconv.h"

#include "datetime.h"
#include "decimal.h"
#include "vrnk/exceptions.h"

namespace vrnk::dt {

// Declared [[noreturn]] in the header, so the converters below may end with this call instead of a
// return.
void invalidText() { throw CXInvalidArg("4502"); }
void noConversion() { throw CXNoSupport("1003"); }

std::string decimalOfText(const CKZLString& text) {
  std::string canonical;
  if (!canonicalDecimal(viewOf(text), canonical)) invalidText();
  return canonical;
}

// v is read only after the parser accepts the text.
double doubleOfText(const CKZLString& text) {
  double v;
  if (!parseDoubleText(viewOf(text), v)) invalidText();
  return v;
}

float floatOfText(const CKZLString& text) {
  float v;
  if (!parseFloatText(viewOf(text), v)) invalidText();
  return v;
}

// A date is tried first, then a full timestamp, whose time part is dropped.
CKZLString dateOfText(const CKZLString& text) {
  DateTimeParts p;
  if (parseDateText(viewOf(text), p)) return dateText(p).c_str();
  if (parseTimestampText(viewOf(text), p)) return dateText(p).c_str();
  invalidText();
}

// Accepts a timestamp as well and drops its date part.
CKZLString timeOfText(const CKZLString& text) {
  DateTimeParts p;
  if (parseTimeText(viewOf(text), p)) return timeText(p).c_str();
  if (parseTimestampText(viewOf(text), p)) return timeText(p).c_str();
  invalidText();
}

// With a bare date, timestampText still formats the time fields of p, so they must hold defined
// values although the text names none.
CKZLString timestampOfText(const CKZLString& text) {
  DateTimeParts p;
  if (parseTimestampText(viewOf(text), p)) return timestampText(p).c_str();
  if (parseDateText(viewOf(text), p)) return timestampText(p).c_str();
  invalidText();
}

}  // namespace vrnk::dt
