// The catalog dump: every entry of the error catalog written to a text file under section banners,
// a readable list of all error codes with their messages and suggestions. The file is a text
// stream, so its lines end in CR LF.
#include <cstring>

#include "vrnk/ehdefs.h"
#include "vrnk/ehresource.h"
#include "vrnk/exceptions.h"
#include "vrnk/kzlfile.h"

namespace {

struct Section {
  const char* code;
  const char* banner;
};

// The entries that open a section, by error code. Kept: the banners' texts as they are, "Arguement"
// misspelt, because the dump is a published list that readers compare with earlier ones.
const Section kSections[] = {
    {EH_UNKNOWN_CODE.c_str(), "*** Unknown Errors ***"},
    {EH_GENERAL_FIRST.c_str(), "*** General Errors ***"},
    {EH_APPLICATION_FIRST.c_str(), "*** Application Errors ***"},
    {EH_NOSUPPORT_FIRST.c_str(), "*** No Support Errors ***"},
    {EH_MEMORY_FIRST.c_str(), "*** Memory Errors ***"},
    {EH_COMMUNICATION_FIRST.c_str(), "*** Communication Errors ***"},
    {EH_PROTOCOL_FIRST.c_str(), "*** Protocol Errors ***"},
    {EH_IO_FIRST.c_str(), "*** Input/Output Errors ***"},
    {EH_DIAGNOSTIC_FIRST.c_str(), "*** Diagnostic Errors ***"},
    {EH_RANGE_FIRST.c_str(), "*** Range Errors ***"},
    {EH_INVALIDARG_FIRST.c_str(), "*** Invalid Arguement Errors ***"},
    {EH_ASSERTION_FIRST.c_str(), "*** Assertion Errors ***"},
    {EH_VERIFICATION_FIRST.c_str(), "*** Verification Errors ***"},
    {EH_APPMISC_FIRST.c_str(), "*** Miscellaneous Application Errors ***"},
    {EH_SQL_FIRST.c_str(), "*** SQL Errors ***"},
    {EH_CONNECTION_FIRST.c_str(), "*** Connection Errors ***"},
    {EH_STATEMENT_FIRST.c_str(),
     "*** Statement, Prepared Statement, and Callable Statement Errors ***"},
    {EH_RESULTSET_FIRST.c_str(), "*** ResultSet Errors ***"},
    {EH_METADATA_FIRST.c_str(), "*** Database and ResultSet MetaData Errors ***"},
    {EH_SQLMISC_FIRST.c_str(), "*** Miscellaneous SQL Errors ***"},
    {EH_UNUSED_FIRST.c_str(), "*** Unused Error Codes ***"},
    {EH_DBMS_ERROR_CODE.c_str(), "*** Database engine specific Errors ***"},
};

// Entries that are not listed (their section banner still is).
const char* const kUnlisted[] = {"0001", "0002", "1001", "1006", "1007",
                                 "3501", "3502", "3503", "5001", "5002"};

}  // namespace

void CEHResourceItem::serialize(CKZLStdioFile& file) const {
  for (const Section& s : kSections) {
    if (m_errorCode == s.code) {
      const CKZLString banner(s.banner);
      const CKZLString stars('*', banner.GetLength());
      file.writeString("\n" + stars + "\n" + banner + "\n" + stars + "\n");
      break;
    }
  }
  for (const char* code : kUnlisted)
    if (m_errorCode == code) return;
  file.writeString("\nError Code: " + m_prefix + m_errorCode + "\n");
  file.writeString("Message: " + m_message + "\n");
  if (!m_suggestion.IsEmpty()) file.writeString("Suggestion: " + m_suggestion + "\n");
}

void CEHResourceArrayImp::serialize(const CKZLString& path) const {
  try {
    CKZLFile::remove(path);
  } catch (CXObject&) {
    // Nothing to remove, or it cannot be: opening the file tells.
  }
  CKZLStdioFile file;
  // Unchecked: without a stream the first write raises.
  file.open(path, CKZLFile::modeCreate | CKZLFile::modeWrite | CKZLFile::typeText);
  const CKZLString title = EH_COMPANY_NAME + " " + EH_PRODUCT_NAME +
                           " Standard Error Messages - build #" + EH_BUILD_NUMBER;
  file.writeString(title);
  file.writeString("\n");
  file.writeString(CKZLString('=', title.GetLength()));
  file.writeString("\n");
  const CEHResourceItem* items = resourceArray();
  for (uint32_t i = 0; i < m_iArraySize; ++i) items[i].serialize(file);
  file.close();
}

void CEHResource::serialize(const CKZLString& path) const { m_pImp->serialize(path); }
