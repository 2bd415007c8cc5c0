// CKZLParseEscapeSQL and CUtlEscapeClause: placeholders, escape clauses and their tokens.
#include "vrnk/escapesql.h"

#include <cstring>
#include <string>

#include "vrnk/exceptions.h"
#include "ownedadd.h"

namespace {

// Finds parameter placeholders and brace-delimited escape clauses in a SQL statement, and splits a
// clause into typed tokens. scanSQLPlaceHolders() walks the text kept by the base class and
// records each unquoted ? with its position, while it builds m_cleanSQL with the escapes removed.
// getEscapeClauses() copies out the text between braces, and tokenizeEscapeClause() cuts one such
// text into CUtlEscapeClause objects. Both append heap objects to the caller's array, which holds
// them by pointer, so the caller must delete them. QuoteState serves the two statement scans, not
// the tokenizer.
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// strchr also finds the terminator of kWhiteSpace, so a null byte has to be ruled out first.
bool isWhite(char c) { return c != 0 && std::strchr(kWhiteSpace, c) != nullptr; }

CKZLString trimmed(const CKZLString& text) {
  CKZLString copy(text);
  copy.TrimLeft();
  copy.TrimRight();
  return copy;
}

// Quote state shared by the scans: a quote of one kind opens only outside the other kind, and a
// doubled quote closes and reopens.
struct QuoteState {
  bool inSingle = false;
  bool inDouble = false;

  bool quoted() const { return inSingle || inDouble; }
  // Takes one byte; true when it was a quote that changed the state.
  bool take(char c) {
    if (c == '"' && !inSingle) {
      inDouble = !inDouble;
      return true;
    }
    if (c == '\'' && !inDouble) {
      inSingle = !inSingle;
      return true;
    }
    return false;
  }
};

}  // namespace

// ---- CKZLParseEscapeSQL -------------------------------------------------------------------------

CKZLParseEscapeSQL::CKZLParseEscapeSQL() { initialize(); }

CKZLParseEscapeSQL::CKZLParseEscapeSQL(const CKZLString& sql, char catalogSep, unsigned char catalogAtStart,
                                       unsigned char ownerNameExists, const unsigned char& scanPlaceHolders)
    : CKZLParseSQL(sql, catalogSep, catalogAtStart, ownerNameExists, '.') {
  initialize();
  try {
    // The base constructor has parsed the table names by now but does not look for placeholders,
    // so they need this scan of their own; a value other than 1 leaves them unscanned.
    if (scanPlaceHolders == 1) scanSQLPlaceHolders();
  } catch (CXObject&) {
    cleanup();
    throw;
  } catch (...) {
    cleanup();
    CXInvalidArg error(EH_CODE_4501);
    error.appendMessage(CKZLString(" SQL specified: ") + sql);
    throw error;
  }
}

CKZLParseEscapeSQL::CKZLParseEscapeSQL(const CKZLParseEscapeSQL& other)
    : CKZLObject(other), CKZLParseSQL(other) {
  initialize();
  try {
    memberCopy(other);
  } catch (...) {
    cleanup();
    throw;
  }
}

CKZLParseEscapeSQL& CKZLParseEscapeSQL::operator=(const CKZLParseEscapeSQL& other) {
  if (this != &other) {
    CKZLParseSQL::operator=(other);
    // memberCopy() appends to m_placeHolders, so the old records have to go first.
    freePlaceHolderInfo();
    memberCopy(other);
  }
  return *this;
}

CKZLParseEscapeSQL::~CKZLParseEscapeSQL() { finalize(); }

void CKZLParseEscapeSQL::initialize() {
  m_placeHoldersScanned = 0;
  m_placeHolderCount = 0;
}

void CKZLParseEscapeSQL::finalize() { freePlaceHolderInfo(); }

void CKZLParseEscapeSQL::cleanup() {
  CKZLParseSQL::cleanup();
  finalize();
}

void CKZLParseEscapeSQL::memberCopy(const CKZLParseEscapeSQL& other) {
  m_placeHoldersScanned = other.m_placeHoldersScanned;
  m_placeHolderCount = other.m_placeHolderCount;
  m_cleanSQL = other.m_cleanSQL;
  for (int i = 0; i < other.m_placeHolders.GetSize(); ++i) {
    const PlaceHolderInfo* info = static_cast<const PlaceHolderInfo*>(other.m_placeHolders.GetAt(i));
    if (info) addPlaceHolderInfo(info->position, info->escaped);
  }
}

void CKZLParseEscapeSQL::setSQL(const CKZLString& sql) {
  // The base stores the text first, since scanSQLPlaceHolders() reads it back through getSQL().
  CKZLParseSQL::setSQL(sql);
  scanSQLPlaceHolders();
}

// The base flag is set once a table identifier has been parsed, so a statement without a table
// list, such as SELECT 1, does not by itself count as scanned.
unsigned char CKZLParseEscapeSQL::isSQLScanned() {
  return m_placeHoldersScanned && CKZLParseSQL::isSQLScanned() ? 1 : 0;
}

// A recorded position is the byte offset in the original SQL, that of the slash for an escaped
// placeholder. For "a = /? AND b = ?" the records are (4, escaped) and (15, not escaped),
// m_cleanSQL is "a = ? AND b = ?" and the result is 2. If the scan throws, m_placeHoldersScanned
// stays 0.
uint32_t CKZLParseEscapeSQL::scanSQLPlaceHolders() {
  freePlaceHolderInfo();
  m_placeHolderCount = 0;
  m_placeHoldersScanned = 0;
  const CKZLString sql = getSQL();
  const char* text = sql;
  const int length = sql.GetLength();
  std::string clean;
  clean.reserve(size_t(length));
  QuoteState quotes;
  uint32_t count = 0;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (!quotes.take(c) && !quotes.quoted()) {
      const bool escaped = c == '/' && i + 1 < length && text[i + 1] == '?';
      if (escaped || c == '?') {
        // The count is reported in 16 bits: a statement with more placeholders is refused rather
        // than miscounted.
        if (count == 0xFFFF) throw CXRange(EH_CODE_4001);
        addPlaceHolderInfo(i, escaped ? 1 : 0);
        ++count;
        clean += '?';
        // Steps over the ? of the pair, which would otherwise be counted again as an unescaped
        // one.
        if (escaped) ++i;
        continue;
      }
    }
    clean += c;
  }
  m_cleanSQL = CKZLString(clean.data(), int(clean.size()));
  m_placeHolderCount = static_cast<unsigned short>(count);
  m_placeHoldersScanned = 1;
  return count;
}

void CKZLParseEscapeSQL::addPlaceHolderInfo(int32_t position, unsigned char escaped) {
  auto* info = static_cast<PlaceHolderInfo*>(CKZLObject::malloc(sizeof(PlaceHolderInfo)));
  if (info) *info = PlaceHolderInfo{escaped, position};
  vrnk::sqltext::addOwned(m_placeHolders, info,
                          [](PlaceHolderInfo* owned) { CKZLObject::free(owned); });
}

void CKZLParseEscapeSQL::freePlaceHolderInfo() {
  for (int i = 0; i < m_placeHolders.GetSize(); ++i) CKZLObject::free(m_placeHolders.GetAt(i));
  m_placeHolders.RemoveAll();
}

unsigned char CKZLParseEscapeSQL::isPlaceHolderEscaped(const int32_t& n) const {
  if (n < 0 || n >= m_placeHolders.GetSize()) throw CXRange(EH_CODE_4001);
  const PlaceHolderInfo* info = static_cast<const PlaceHolderInfo*>(m_placeHolders.GetAt(n));
  if (!info) throw CXVerification(EH_CODE_5501);
  return info->escaped;
}

// Clauses do not nest: a { inside an open clause is plain text, and the next unquoted } ends the
// clause. One still open at the end is dropped. The array is not emptied first, so the result also
// counts what it held before, capped at 65535.
unsigned short CKZLParseEscapeSQL::getEscapeClauses(CKZLPtrArray& out) const {
  const CKZLString sql = getSQL();
  const char* text = sql;
  const int length = sql.GetLength();
  QuoteState quotes;
  bool inClause = false;
  int start = 0;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (quotes.take(c) || quotes.quoted()) continue;
    if (c == '{' && !inClause) {
      inClause = true;
      start = i + 1;
    } else if (c == '}' && inClause) {
      inClause = false;
      vrnk::sqltext::addOwned(out, new CKZLString(trimmed(CKZLString(text + start, i - start))));
    }
  }
  const int size = out.GetSize();
  return static_cast<unsigned short>(size > 0xFFFF ? 0xFFFF : size);
}

namespace {

void addEscClauseToArray(const std::string& token, CKZLPtrArray& out) {
  const CKZLString text(token.data(), int(token.size()));
  vrnk::sqltext::addOwned(out,
                          new CUtlEscapeClause(text, CKZLParseEscapeSQL::getEscProcType(text)));
}

}  // namespace

// Traced on "?= call foo(?, ?)": "?=" is split off as soon as it is complete, "call" at its white
// space and "foo" at the bracket, which leaves "(?, ?)" as the last of four tokens. For "fn
// ucase(x)" the type is not SQLESC_CALL, so the rest stays whole: "fn" and "ucase(x)".
unsigned short CKZLParseEscapeSQL::tokenizeEscapeClause(const CKZLString& clause, CKZLPtrArray& out) const {
  const char* all = clause;
  const int allLength = clause.GetLength();
  // The text still to split is all[begin, allLength); a split drops the token and the white space
  // after it from its front and restarts the walk there.
  int begin = 0;
  while (begin < allLength && isWhite(all[begin])) ++begin;
  std::string token;
  eSQLESCSEQTYPE type = SQLESC_OTHER;
  bool firstSplit = false, bracketSplit = false, questionSplit = false;

  auto split = [&](int& i) {
    addEscClauseToArray(token, out);
    begin += int(token.size());
    while (begin < allLength && isWhite(all[begin])) ++begin;
    token.clear();
    // The loop's ++i brings this to 0, the first byte at the new begin.
    i = -1;
  };

  for (int i = 0; i < allLength - begin; ++i) {
    const char c = all[begin + i];
    if (isWhite(c) && !firstSplit) {
      const CKZLString first(token.data(), int(token.size()));
      firstSplit = true;
      split(i);
      type = getEscProcType(first);
    } else if (type == SQLESC_CALL) {
      if ((c == '(' || c == '[') && !bracketSplit) {
        // A bracket also rules out a later split at ?, so an argument list stays one token.
        // Without brackets, "foo ?, ?" is cut before its first ?.
        bracketSplit = questionSplit = true;
        split(i);
      } else if (c == '?' && !questionSplit) {
        questionSplit = true;
        split(i);
      } else {
        token += c;
      }
    } else {
      token += c;
      // Only a token of two bytes can be "?=" (the token never starts with white space).
      if (token.size() == 2 && getEscProcType(CKZLString(token.c_str())) == SQLESC_RETURN) split(i);
    }
    if (i == allLength - begin - 1) addEscClauseToArray(token, out);
  }
  const int size = out.GetSize();
  return static_cast<unsigned short>(size > 0xFFFF ? 0xFFFF : size);
}

// A token that contains "call" anywhere is a call; the other words must match the whole token
// after leading white space, so "TS" gives SQLESC_TIMESTAMP but "ts x" gives SQLESC_OTHER.
eSQLESCSEQTYPE CKZLParseEscapeSQL::getEscProcType(const CKZLString& token) {
  CKZLString lower(token);
  lower.MakeLower();
  if (lower.Find("call") >= 0) return SQLESC_CALL;
  lower.TrimLeft();
  auto exactly = [&](const char* word) {
    return lower.GetLength() == int(std::strlen(word)) && lower.Find(word) >= 0;
  };
  if (exactly("fn")) return SQLESC_FUNCTION;
  if (exactly("d")) return SQLESC_DATE;
  if (exactly("t")) return SQLESC_TIME;
  if (exactly("ts")) return SQLESC_TIMESTAMP;
  if (exactly("oj")) return SQLESC_OUTERJOIN;
  if (exactly("escape")) return SQLESC_LIKE;
  if (exactly("?=")) return SQLESC_RETURN;
  return SQLESC_OTHER;
}

// ---- CUtlEscapeClause ---------------------------------------------------------------------------

CUtlEscapeClause::CUtlEscapeClause() : m_type(SQLESC_OTHER), m_bracketsStrip(0) {}

CUtlEscapeClause::CUtlEscapeClause(const CKZLString& text, const eSQLESCSEQTYPE& type)
    : m_type(type), m_text(trimmed(text)), m_bracketsStrip(0) {}

CUtlEscapeClause::CUtlEscapeClause(const CUtlEscapeClause& other)
    : CKZLObject(other), m_type(other.m_type), m_text(other.m_text), m_bracketsStrip(other.m_bracketsStrip) {}

CUtlEscapeClause& CUtlEscapeClause::operator=(const CUtlEscapeClause& other) {
  if (this != &other) {
    m_type = other.m_type;
    m_text = other.m_text;
    m_bracketsStrip = other.m_bracketsStrip;
  }
  return *this;
}

CKZLString CUtlEscapeClause::getEscClause() {
  const int length = m_text.GetLength();
  if (m_bracketsStrip && length >= 2) {
    const char first = m_text[0], last = m_text[length - 1];
    // Only an outer pair around at least one ? goes: "(?, ?)" becomes "?, ?", while "(a)" stays.
    // The result is stored back in m_text, so the change lasts.
    if (((first == '[' && last == ']') || (first == '(' && last == ')')) && m_text.Find('?') >= 0) {
      m_text = m_text.Mid(1, length - 2);
    }
  }
  return m_text;
}

void CUtlEscapeClause::addBegin(CKZLString& sql) const {
  switch (m_type) {
    case SQLESC_CALL:
    // No keyword is written for these two, unlike the types below; a type that falls to default,
    // such as SQLESC_LIKE, adds nothing at all.
    case SQLESC_RETURN: sql += "{"; break;
    case SQLESC_FUNCTION: sql += "{fn "; break;
    case SQLESC_DATE: sql += "{d "; break;
    case SQLESC_TIME: sql += "{t "; break;
    case SQLESC_TIMESTAMP: sql += "{ts "; break;
    case SQLESC_OUTERJOIN: sql += "{oj "; break;
    default: break;
  }
}

void CUtlEscapeClause::addEnd(CKZLString& sql) const { sql += "}"; }
