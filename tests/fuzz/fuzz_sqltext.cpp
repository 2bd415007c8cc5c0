// Fuzz target for the SQL text services: statement analysis, the WHERE rewrite, placeholders,
// escape clauses with their tokens, and scalar-function calls, all over hostile statement text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vrnk/escapesql.h"
#include "vrnk/exceptions.h"
#include "vrnk/parsesql.h"
#include "vrnk/scalarfunc.h"

namespace {

template <typename T>
void deleteAll(CKZLPtrArray& array) {
  for (int i = 0; i < array.GetSize(); ++i) delete static_cast<T*>(array.GetAt(i));
  array.RemoveAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const CKZLString sql(reinterpret_cast<const char*>(data), int(size));
  try {
    CKZLParseEscapeSQL parse(sql, '.', 1, data[0] & 1, 1);
    for (unsigned short i = 0; i < parse.getNumTables(); ++i) {
      parse.getTable(i);
      parse.getOwner(i);
      parse.getCatalog(i);
    }
    for (int32_t n = 0; n < parse.getPlaceHolderCount(); ++n) parse.isPlaceHolderEscaped(n);
    if (parse.getCleanSQL().GetLength() > sql.GetLength()) std::abort();

    const CKZLString rewritten = parse.updateWhereClause("where x = 1");
    // The rewrite of a SELECT always carries the new clause.
    const std::string whole(static_cast<const char*>(rewritten), size_t(rewritten.GetLength()));
    if (CKZLParseSQL::isSelectStmt(sql) && whole.find("where x = 1") == std::string::npos) std::abort();

    CKZLPtrArray clauses;
    parse.getEscapeClauses(clauses);
    for (int i = 0; i < clauses.GetSize(); ++i) {
      CKZLPtrArray tokens;
      parse.tokenizeEscapeClause(*static_cast<CKZLString*>(clauses.GetAt(i)), tokens);
      for (int t = 0; t < tokens.GetSize(); ++t) {
        auto* token = static_cast<CUtlEscapeClause*>(tokens.GetAt(t));
        token->setBracketsStrip(1);
        CKZLString text = token->getEscClause();
        token->addBegin(text);
        token->addEnd(text);
        CUtlScalarFunction call(token->getEscClause());
        CKZLPtrArray args;
        call.getFunctionArgs(args);
        deleteAll<CKZLString>(args);
      }
      deleteAll<CUtlEscapeClause>(tokens);
    }
    deleteAll<CKZLString>(clauses);
  } catch (CXObject&) {
    // Refusals (too many placeholders) are exceptions of the family.
  }
  return 0;
}
