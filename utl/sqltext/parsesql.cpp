// CKZLParseSQL: table lists, update targets and name parts of one SQL statement, found by
// case-insensitive substring search, and the WHERE rewrite for a SELECT.
#include "vrnk/parsesql.h"

#include <cstring>

#include "vrnk/exceptions.h"
#include "ownedadd.h"
#include "sqlscan.h"

// Pulls the table, owner and catalog names out of a SELECT or UPDATE statement, and builds a
// SELECT with a given WHERE text put in. setSQL() stores the text and scanSQL() takes the FROM
// list or, failing that, the target before SET. A FROM list is cut at commas into m_identifiers,
// and parseIdentifier() splits each name into m_tables, m_owners and m_catalogs, which run
// parallel: one index means the same table in each. Searches use lower-cased copies, and the
// offsets found are applied to the original text. The blanks around the keywords keep them from
// matching inside longer words.
const CKZLString CKZLParseSQL::kWhere(" where ");
const CKZLString CKZLParseSQL::kOrder(" order ");
const CKZLString CKZLParseSQL::kGroup(" group ");
const CKZLString CKZLParseSQL::kHaving(" having ");
const CKZLString CKZLParseSQL::kCompute(" compute ");
const CKZLString CKZLParseSQL::kFor(" for ");
const CKZLString CKZLParseSQL::kUnion(" union ");
const CKZLString CKZLParseSQL::kConnect(" connect ");

namespace {

// The keywords that end a table list, in their fixed order.
const CKZLString* const kClauseKeywords[] = {
    &CKZLParseSQL::kWhere,   &CKZLParseSQL::kOrder, &CKZLParseSQL::kGroup, &CKZLParseSQL::kHaving,
    &CKZLParseSQL::kCompute, &CKZLParseSQL::kFor,   &CKZLParseSQL::kUnion, &CKZLParseSQL::kConnect,
};

CKZLString lowered(const CKZLString& text) {
  CKZLString copy(text);
  copy.MakeLower();
  return copy;
}

CKZLString trimmed(const CKZLString& text) {
  CKZLString copy(text);
  copy.TrimLeft();
  copy.TrimRight();
  return copy;
}

// Appends a new copy of `text`'s first `length` bytes to the identifiers, which own it.
void addIdentifier(CKZLPtrArray& identifiers, const char* text, int length) {
  vrnk::sqltext::addOwned(identifiers, new CKZLString(text, length));
}

// Position of the nearest clause keyword at or after `from` in the lower-cased text; the text's
// length when none occurs there.
int nearestClauseKeyword(const CKZLString& lower, int from) {
  const char* text = lower;
  const int length = lower.GetLength();
  // strlen() falls short of GetLength() when the text holds a null byte, and strstr() must not
  // start beyond that terminator.
  if (from > int(std::strlen(text))) return length;
  int end = length;
  for (const CKZLString* keyword : kClauseKeywords) {
    const char* hit = std::strstr(text + from, *keyword);
    // The nearest hit wins, not the first in the table: kOrder is listed before kGroup, yet GROUP
    // BY comes first in a statement with both.
    if (hit && int(hit - text) < end) end = int(hit - text);
  }
  return end;
}

}  // namespace

// ---- construction -------------------------------------------------------------------------------

CKZLParseSQL::CKZLParseSQL() { initialize(); }

CKZLParseSQL::CKZLParseSQL(const CKZLString& sql, char catalogSep, unsigned char catalogAtStart,
                           unsigned char ownerNameExists, char schemaSep) {
  initialize();
  try {
    // The separators and flags have to be in place before setSQL(), because its scan splits names
    // by them.
    m_catalogSep = catalogSep;
    m_catalogAtStart = catalogAtStart;
    m_ownerNameExists = ownerNameExists;
    m_schemaSep = schemaSep;
    setSQL(sql);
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

CKZLParseSQL::CKZLParseSQL(const CKZLParseSQL& other) : CKZLObject(other) {
  initialize();
  try {
    memberCopy(other);
  } catch (...) {
    cleanup();
    throw;
  }
}

CKZLParseSQL& CKZLParseSQL::operator=(const CKZLParseSQL& other) {
  if (this != &other) {
    cleanup();
    memberCopy(other);
  }
  return *this;
}

CKZLParseSQL::~CKZLParseSQL() { finalize(); }

void CKZLParseSQL::initialize() {
  m_scanned = 0;
  m_catalogAtStart = 1;
  m_ownerNameExists = 0;
  m_catalogSep = '.';
  m_schemaSep = '.';
}

void CKZLParseSQL::finalize() {
  m_sql.Empty();
  freeIdentifiers();
}

void CKZLParseSQL::cleanup() { finalize(); }

void CKZLParseSQL::memberCopy(const CKZLParseSQL& other) {
  m_sql = other.m_sql;
  m_scanned = other.m_scanned;
  m_catalogAtStart = other.m_catalogAtStart;
  m_ownerNameExists = other.m_ownerNameExists;
  m_catalogSep = other.m_catalogSep;
  m_schemaSep = other.m_schemaSep;
  m_tables = other.m_tables;
  m_owners = other.m_owners;
  m_catalogs = other.m_catalogs;
  freeIdentifiers();
  // The name lists copy their strings on assignment, but m_identifiers holds pointers, so each
  // string is duplicated; sharing them would delete each one twice.
  for (int i = 0; i < other.m_identifiers.GetSize(); ++i) {
    const CKZLString* source = static_cast<const CKZLString*>(other.m_identifiers.GetAt(i));
    addIdentifier(m_identifiers, source ? static_cast<const char*>(*source) : "",
                  source ? source->GetLength() : 0);
  }
}

// ---- statement ----------------------------------------------------------------------------------

void CKZLParseSQL::setSQL(const CKZLString& sql) {
  m_sql = sql;
  scanSQL();
}

unsigned char CKZLParseSQL::isSQLScanned() { return m_scanned; }

void CKZLParseSQL::scanSQL() {
  if (m_scanned) {
    freeCatalogNames();
    freeTableNames();
    freeOwnerNames();
    freeIdentifiers();
  }
  // Works on a copy, since getFromClause() and getSetClause() overwrite tabs and line feeds in
  // what they are given, while m_sql keeps the text as it was set.
  CKZLString sql(m_sql);
  CKZLString list;
  if (getFromClause(sql, list)) {
    getNumIdentifiers(list);
    for (int i = 0; i < m_identifiers.GetSize(); ++i) {
      CKZLString* identifier = static_cast<CKZLString*>(m_identifiers.GetAt(i));
      CKZLString piece(identifier ? *identifier : CKZLString());
      parseIdentifier(piece);
    }
  } else if (getSetClause(sql, list)) {
    parseIdentifier(list);
  }
}

// Splits from the right. With both separators "." and m_ownerNameExists 1, "cat.own.tab" breaks at
// offset 7 into table "tab" and "cat.own", then at 3 into catalog "cat" and owner "own". With
// m_ownerNameExists 0 the owner stays empty and the catalog is "cat.own".
void CKZLParseSQL::parseIdentifier(CKZLString& identifier) {
  // The three lists stay parallel: an identifier beyond what they can index is not kept.
  if (m_tables.GetStringCount() >= unsigned(DE_SUPERPTR::kMaxCount)) return;
  CKZLString table, owner, catalog;
  const int schemaAt = identifier.ReverseFind(m_schemaSep);
  if (schemaAt < 0) {
    table = identifier;
  } else {
    table = identifier.Mid(schemaAt + 1);
    CKZLString rest = identifier.Left(schemaAt);
    const int catalogAt = rest.ReverseFind(m_catalogSep);
    if (catalogAt < 0) {
      (m_ownerNameExists == 1 ? owner : catalog) = rest;
    } else if (m_ownerNameExists) {
      owner = rest.Mid(catalogAt + 1);
      catalog = rest.Left(catalogAt);
    } else {
      catalog = rest;
    }
  }
  // Set before the lists change, so that the next scanSQL() clears them even if an add below
  // fails.
  m_scanned = 1;
  const unsigned short before = m_tables.GetStringCount();
  const bool added = m_tables.Add(table) == 0 && m_owners.Add(owner) == 0 && m_catalogs.Add(catalog) == 0;
  if (!added) {
    // Out of memory part way: take back what this identifier added so the lists stay parallel.
    for (CKZLSuperstring* list : {&m_tables, &m_owners, &m_catalogs}) {
      // Positions in these lists start at 1, so before + 1 is the entry just added; a list that
      // was not reached still has its former count and is left alone.
      if (list->GetStringCount() > before) list->Delete(short(before + 1));
    }
    throw CXMemory(EH_CODE_1502);
  }
}

// ---- results ------------------------------------------------------------------------------------

unsigned short CKZLParseSQL::getNumTables() const { return m_tables.GetStringCount(); }

namespace {
CKZLString nameAt(const CKZLSuperstring& list, unsigned short index) {
  if (index >= list.GetStringCount()) return CKZLString();
  return CKZLString(list.GetStringPtr(static_cast<unsigned short>(index + 1)));
}
}  // namespace

CKZLString CKZLParseSQL::getTable(const unsigned short& index) const { return nameAt(m_tables, index); }
CKZLString CKZLParseSQL::getOwner(const unsigned short& index) const { return nameAt(m_owners, index); }
CKZLString CKZLParseSQL::getCatalog(const unsigned short& index) const { return nameAt(m_catalogs, index); }

unsigned short CKZLParseSQL::getNumIdentifiers(CKZLString& list) {
  freeIdentifiers();
  const char* text = list;
  const int length = list.GetLength();
  int start = 0;
  // Running to i == length closes the last piece, which has no comma after it. "a.t1, t2" gives
  // "a.t1" and " t2" with its blank kept, and an empty list gives one empty piece.
  for (int i = 0; i <= length; ++i) {
    if (i < length && text[i] != ',') continue;
    addIdentifier(m_identifiers, text + start, i - start);
    start = i + 1;
  }
  const int count = m_identifiers.GetSize();
  return static_cast<unsigned short>(count > 0xFFFF ? 0xFFFF : count);
}

// Reads the pieces held in m_identifiers, whatever list is passed; an index past them raises
// CXRange.
CKZLString CKZLParseSQL::getIdentifier(const unsigned short& index, CKZLString& /*list*/) {
  if (int(index) >= m_identifiers.GetSize()) throw CXRange(EH_CODE_4001);
  const CKZLString* identifier = static_cast<const CKZLString*>(m_identifiers.GetAt(index));
  return identifier ? *identifier : CKZLString();
}

void CKZLParseSQL::freeIdentifiers() {
  for (int i = 0; i < m_identifiers.GetSize(); ++i) delete static_cast<CKZLString*>(m_identifiers.GetAt(i));
  m_identifiers.RemoveAll();
}

void CKZLParseSQL::freeTableNames() { m_tables.Clear(); }
void CKZLParseSQL::freeOwnerNames() { m_owners.Clear(); }
void CKZLParseSQL::freeCatalogNames() { m_catalogs.Clear(); }

// ---- static text functions ----------------------------------------------------------------------

unsigned char CKZLParseSQL::isSelectStmt(const CKZLString& sql) {
  return lowered(sql).Find("select") >= 0 ? 1 : 0;
}

unsigned char CKZLParseSQL::isUpdateStmt(const CKZLString& sql) {
  return lowered(sql).Find("update") >= 0 ? 1 : 0;
}

// Replaces byte for byte, so offsets stay valid; the searches expect blanks around words such as "
// from ".
void CKZLParseSQL::filterWhiteSpace(CKZLString& sql) {
  for (int i = 0; i < sql.GetLength(); ++i) {
    if (sql[i] == '\t' || sql[i] == '\n') sql.SetAt(i, ' ');
  }
}

unsigned char CKZLParseSQL::getFromClause(CKZLString& sql, CKZLString& from) {
  if (sql.IsEmpty() || sql[0] == 0 || !isSelectStmt(sql)) return 0;
  from.Empty();
  filterWhiteSpace(sql);
  const CKZLString lower = lowered(sql);
  const int fromAt = lower.Find(" from ");
  if (fromAt < 0) return 0;
  // The list ends at the nearest keyword after " from "; its closing blank may be the keyword's
  // opening one.
  const int start = fromAt + 6;
  // In "select a from t order by a", " from " is at 8, so start is 14 and the search begins at 13.
  // " order " is found at 15 and the list is the one byte "t". If a keyword follows at once, end
  // is 13, below start, and the list is empty.
  const int end = nearestClauseKeyword(lower, start - 1);
  from = trimmed(sql.Mid(start, end > start ? end - start : 0));
  return 1;
}

unsigned char CKZLParseSQL::getSetClause(CKZLString& sql, CKZLString& table) {
  if (sql.IsEmpty() || sql[0] == 0 || !isUpdateStmt(sql)) return 0;
  table.Empty();
  filterWhiteSpace(sql);
  const int setAt = lowered(sql).Find(" set ");
  if (setAt < 0) return 0;
  // The target follows the leading "update", which may come after white space.
  const int start = int(std::strspn(sql, " \t\n\v\f\r")) + 6;
  if (setAt < start) return 0;
  // In "update t1 set a = 1" start is 6 and " set " is at 9, so the three bytes between them are
  // trimmed to "t1".
  table = trimmed(sql.Mid(start, setAt - start));
  return 1;
}

// Text that is not a SELECT comes back unchanged. Otherwise the result is the prefix the plan
// keeps, its separator, the given condition and, when suffixAt is not negative, a blank and the
// rest of sql from there.
CKZLString CKZLParseSQL::updateWhereClause(const CKZLString& sql, const CKZLString& where) {
  if (!isSelectStmt(sql)) return sql;
  const vrnk::sqlscan::WherePlan plan = vrnk::sqlscan::planWhere(sql, sql.GetLength());
  const CKZLString tail = plan.suffixAt >= 0 ? sql.Mid(plan.suffixAt) : CKZLString();
  CKZLString result = sql.Left(plan.prefixLength);
  result += plan.separator;
  result += where;
  if (plan.suffixAt >= 0) {
    result += ' ';
    result += tail;
  }
  return result;
}

CKZLString CKZLParseSQL::updateWhereClause(const CKZLString& where) const {
  // The stored statement is not changed; only the returned copy carries the condition.
  return updateWhereClause(m_sql, where);
}
