// Placeholders and escape clauses of a client's statement, for the drivers. CKZLParseEscapeSQL
// extends the statement analyser: it finds the parameter placeholders (a plain ? and an escaped
// /?) outside quoted literals, with a clean text that drops the escaping slash, and it extracts the
// escape clauses between braces and splits one into tokens. CUtlEscapeClause is one such token,
// classified by eSQLESCSEQTYPE, which can re-emit its opening and closing brace text. Objects are
// used by one thread at a time.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/parsesql.h"
#include "vrnk/ptrarray.h"

// The kinds of escape token.
enum eSQLESCSEQTYPE : int {
  SQLESC_CALL = 1,       // any text containing "call"
  SQLESC_FUNCTION = 2,   // "fn"
  SQLESC_DATE = 3,       // "d"
  SQLESC_TIME = 4,       // "t"
  SQLESC_TIMESTAMP = 5,  // "ts"
  SQLESC_OUTERJOIN = 6,  // "oj"
  SQLESC_LIKE = 7,       // "escape"
  SQLESC_RETURN = 8,     // "?="
  SQLESC_OTHER = 9,
};

// One placeholder of a statement.
struct PlaceHolderInfo {
  unsigned char escaped;  // 1 for /?, 0 for a plain ?
  int32_t position;       // 0-based byte index of the '/' of /? or of the '?' of ?
};

class VRNK_EXPORT CKZLParseEscapeSQL : public CKZLParseSQL {
 public:
  CKZLParseEscapeSQL();
  // The base analyser with these settings and schema separator '.'; scans the placeholders when
  // scanPlaceHolders is 1. Failures as in the base (CXInvalidArg "4501" for non-CXObject ones).
  CKZLParseEscapeSQL(const CKZLString& sql, char catalogSep, unsigned char catalogAtStart,
                     unsigned char ownerNameExists, const unsigned char& scanPlaceHolders);
  CKZLParseEscapeSQL(const CKZLParseEscapeSQL& other);
  CKZLParseEscapeSQL& operator=(const CKZLParseEscapeSQL& other);
  ~CKZLParseEscapeSQL() override;

 protected:
  void cleanup() override;

 public:
  // The base's setSQL, then the placeholder scan.
  void setSQL(const CKZLString& sql) override;

 protected:
  // 1 when the placeholders are scanned and the base has parsed names.
  unsigned char isSQLScanned() override;

 public:
  unsigned short getPlaceHolderCount() const { return m_placeHolderCount; }
  // The statement with the slash of every escaped placeholder removed.
  CKZLString getCleanSQL() const { return m_cleanSQL; }
  // The escaped flag of the n-th placeholder (0-based). Raises CXRange "4001" for n outside the
  // records, CXVerification "5501" for a missing record.
  unsigned char isPlaceHolderEscaped(const int32_t& n) const;

  // Appends one new CKZLString per escape clause of the stored statement (its text between the
  // braces, trimmed); braces inside quoted literals are text, not clauses. The caller owns the new
  // strings. Returns the size of out.
  unsigned short getEscapeClauses(CKZLPtrArray& out) const;
  // Appends one new CUtlEscapeClause per token of clause; the caller owns them. Returns the size of
  // out.
  unsigned short tokenizeEscapeClause(const CKZLString& clause, CKZLPtrArray& out) const;
  // The kind of a token text.
  static eSQLESCSEQTYPE getEscProcType(const CKZLString& token);

 protected:
  // Scans the stored statement for placeholders, replacing earlier records; returns the count.
  // Raises CXRange "4001" when a statement holds more than 65,535 placeholders.
  uint32_t scanSQLPlaceHolders();
  // Appends a record; a failed allocation raises CXVerification "5501".
  void addPlaceHolderInfo(int32_t position, unsigned char escaped);
  void freePlaceHolderInfo();
  void setPlaceHolderCount(unsigned short count) { m_placeHolderCount = count; }
  void setCleanSQL(const CKZLString& sql) { m_cleanSQL = sql; }
  void setSQLPlaceHolderScanned(unsigned char scanned) { m_placeHoldersScanned = scanned; }
  unsigned char isSQLPlaceHolderScanned() const { return m_placeHoldersScanned; }

 private:
  void initialize();
  void finalize();
  void memberCopy(const CKZLParseEscapeSQL& other);

 protected:
  unsigned char m_placeHoldersScanned;
  unsigned short m_placeHolderCount;
  CKZLPtrArray m_placeHolders;  // of PlaceHolderInfo*, owned, in text order
  CKZLString m_cleanSQL;
};

// One token of an escape clause.
class VRNK_EXPORT CUtlEscapeClause : public CKZLObject {
 public:
  // Kind 9, empty text, no bracket stripping.
  CUtlEscapeClause();
  // The text trimmed at both ends, the kind, no bracket stripping.
  CUtlEscapeClause(const CKZLString& text, const eSQLESCSEQTYPE& type);
  CUtlEscapeClause(const CUtlEscapeClause& other);
  CUtlEscapeClause& operator=(const CUtlEscapeClause& other);

  eSQLESCSEQTYPE getEscType() const { return m_type; }
  void setEscType(const eSQLESCSEQTYPE& type) { m_type = type; }
  // Stores the text unchanged.
  void setEscClause(const CKZLString& text) { m_text = text; }
  unsigned char IsBracketsStripped() const { return m_bracketsStrip; }
  void setBracketsStrip(unsigned char strip) { m_bracketsStrip = strip; }

  // The token's text. With bracket stripping set, a text enclosed in [] or () that holds a "?"
  // first loses its first and last byte in the stored text (so each call may strip once more).
  CKZLString getEscClause();
  // Appends the opening text of the token's kind: "{" (1, 8), "{fn " (2), "{d " (3), "{t " (4),
  // "{ts " (5), "{oj " (6), nothing for 7 and 9.
  void addBegin(CKZLString& sql) const;
  // Appends "}".
  void addEnd(CKZLString& sql) const;

 private:
  eSQLESCSEQTYPE m_type;
  CKZLString m_text;
  unsigned char m_bracketsStrip;
};
