// CKZLParseSQL: a light textual analyser of one SQL statement for the database drivers. It finds
// the table list of a SELECT (the text between "from" and the next clause keyword) or the target of
// an UPDATE, splits it into identifiers and those into catalog, owner and table names, and rewrites
// the WHERE clause of a SELECT. It searches the text without a grammar. A parse object is used by
// one thread at a time.
#pragma once

#include <cstdint>

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"
#include "vrnk/ptrarray.h"
#include "vrnk/superstring.h"

class VRNK_EXPORT CKZLParseSQL : public virtual CKZLObject {
 public:
  // Clause keywords that end a table list, each with one blank before and after.
  static const CKZLString kWhere, kOrder, kGroup, kHaving, kCompute, kFor, kUnion, kConnect;

  // Empty statement; catalogSep and schemaSep '.', catalogAtStart 1, ownerNameExists 0.
  CKZLParseSQL();
  // The settings, then setSQL(sql). A CXObject raised while analysing passes on; any other failure
  // becomes CXInvalidArg "4501" with " SQL specified: " and the statement appended.
  CKZLParseSQL(const CKZLString& sql, char catalogSep, unsigned char catalogAtStart,
               unsigned char ownerNameExists, char schemaSep);
  // Copies statement, settings, scanned flag and name lists; the copy owns identifier strings of
  // its own.
  CKZLParseSQL(const CKZLParseSQL& other);
  CKZLParseSQL& operator=(const CKZLParseSQL& other);
  ~CKZLParseSQL() override;

 protected:
  // Empties the statement and deletes the identifier strings. Safe to call more than once.
  virtual void cleanup();

 public:
  // Stores the statement and analyses it, discarding the results of the earlier one.
  virtual void setSQL(const CKZLString& sql);

 protected:
  virtual unsigned char isSQLScanned();

 public:
  // Settings; changing one does not analyse the statement again. catalogAtStart is only kept.
  char getCatalogSep() const { return m_catalogSep; }
  void setCatalogSep(char sep) { m_catalogSep = sep; }
  unsigned char isCatalogAtStart() const { return m_catalogAtStart; }
  void setCatalogAtStart(unsigned char flag) { m_catalogAtStart = flag; }
  // Whether a two-part prefix means catalog and owner (1) or one catalog name (0).
  unsigned char existsOwnerName() const { return m_ownerNameExists; }
  void setOwnerNameExists(unsigned char flag) { m_ownerNameExists = flag; }
  char getSchemaSep() const { return m_schemaSep; }
  void setSchemaSep(char sep) { m_schemaSep = sep; }

  CKZLString getSQL() const { return m_sql; }

  // Number of identifiers parsed from the statement; one entry per identifier in each name list.
  unsigned short getNumTables() const;
  // The names of the identifier at a 0-based index (as getIdentifier counts); an absent part or an
  // index at or beyond getNumTables gives "".
  CKZLString getTable(const unsigned short& index) const;
  CKZLString getOwner(const unsigned short& index) const;
  CKZLString getCatalog(const unsigned short& index) const;

  // Splits list at every ',' (no trimming, no regard for quotes or parentheses) into new identifier
  // strings that replace those held so far. Returns the number of pieces (commas + 1; 65,535 at
  // most in the result, all pieces are kept).
  unsigned short getNumIdentifiers(CKZLString& list);
  // The identifier at a 0-based index; list is not used. Raises CXRange "4001" at or beyond the
  // number of identifiers.
  CKZLString getIdentifier(const unsigned short& index, CKZLString& list);

  // 1 when the text contains "select" (any letter case), else 0.
  static unsigned char isSelectStmt(const CKZLString& sql);
  // 1 when the text contains "update" (any letter case), else 0.
  static unsigned char isUpdateStmt(const CKZLString& sql);
  // Turns every tab and line feed into a blank, in place (carriage returns stay).
  static void filterWhiteSpace(CKZLString& sql);
  // For a SELECT holding " from ": from = the trimmed text after " from " up to the nearest clause
  // keyword after it (or the end); returns 1. Returns 0, leaving from as it was, for an empty or
  // non-SELECT statement, and 0 with from emptied when " from " is absent. Filters sql's white
  // space in place.
  static unsigned char getFromClause(CKZLString& sql, CKZLString& from);
  // For an UPDATE holding " set ": table = the trimmed text between "update" (after leading white
  // space) and " set "; returns 1. Returns 0 otherwise. Filters sql's white space in place.
  static unsigned char getSetClause(CKZLString& sql, CKZLString& table);
  // The SELECT statement sql with its WHERE clause replaced by where (a text that carries its own
  // keyword, e.g. "where x = 1"), or with where added before the first clause that follows the
  // table list when it has none. Only top-level text counts: keywords inside parentheses, quotes
  // and comments are passed over, and every other clause is kept in place. A statement that is
  // not a SELECT comes back unchanged.
  static CKZLString updateWhereClause(const CKZLString& sql, const CKZLString& where);
  // The same on the stored statement; the result is not stored.
  CKZLString updateWhereClause(const CKZLString& where) const;

 protected:
  void scanSQL();
  // Splits one identifier into catalog, owner and table names and appends them to the lists.
  void parseIdentifier(CKZLString& identifier);
  void setSQLScanned(const unsigned char& scanned) { m_scanned = scanned; }
  void freeIdentifiers();
  void freeTableNames();
  void freeOwnerNames();
  void freeCatalogNames();

 private:
  void initialize();
  void finalize();
  void memberCopy(const CKZLParseSQL& other);

  CKZLString m_sql;
  unsigned char m_scanned;
  unsigned char m_catalogAtStart;
  unsigned char m_ownerNameExists;
  char m_catalogSep;
  char m_schemaSep;
  CKZLSuperstring m_tables;
  CKZLSuperstring m_owners;
  CKZLSuperstring m_catalogs;
  CKZLPtrArray m_identifiers;  // of CKZLString*, owned
};
