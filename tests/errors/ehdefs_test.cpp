// The error vocabulary: compile-time texts, composed headers, bound copies, the usage text, and
// the shared texts against the catalog entries that are built from them.
#include "vrnk/ehdefs.h"

#include <gtest/gtest.h>

#include <string>

#include "vrnk/ehresource.h"

namespace {

// Pins down the shared error texts and codes, partly while compiling and partly at run time. The
// compile-time checks and a string built during static initialisation show that the constants are
// usable before main starts. The tests then compare composed headers, codes that double as range
// bounds, and the usage text with literals. The last test looks up catalog entries and checks that
// they carry the shared texts, since the two are maintained separately. Comparisons go through
// str, which uses the stored length and so does not stop at a null byte.
std::string str(const CKZLString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// The vocabulary is fixed at compile time, composed texts and generated codes alike.
static_assert(EH_IDENTITY_HEADER.view() == "[Halvorn][Varnisk Server][Version: 1.1a - Build: 219]");
// A changed text stops the build here, before any test can run.
static_assert(EH_TEXT_INIT_FAILED.view() == "Failed to initialize Varnisk Server.");
// The size is checked next to the view because it must count the four digits without a terminating
// null.
static_assert(EH_CODE_2511.view() == "2511" && EH_CODE_2511.size() == 4);

// Built in a unit's static initialisation, after the include: the constants must be ready.
const CKZLString builtAtLoad = EH_PROTOCOL_HEADER + EH_CODE_2502;

TEST(ErrorVocabulary, HeadersComposeThePathFromTheIdentity) {
  EXPECT_EQ(str(EH_IDENTITY_HEADER), "[Halvorn][Varnisk Server][Version: 1.1a - Build: 219]");
  EXPECT_EQ(str(EH_PROTOCOL_HEADER),
            "[Halvorn][Varnisk Server][Version: 1.1a - Build: 219][Application][Communication][Protocol]");
  // From here on the expected value starts with the identity header itself, so a new version or
  // build number needs changes only in the literals above. The spelling "InvalidArguement" is part
  // of the expected text.
  EXPECT_EQ(str(EH_INVALIDARG_HEADER), str(EH_IDENTITY_HEADER) + "[Application][Diagnostic][InvalidArguement]");
  // The miscellaneous application header sits below [Diagnostic], unlike its class.
  EXPECT_EQ(str(EH_APPMISC_HEADER), str(EH_IDENTITY_HEADER) + "[Application][Diagnostic][ApplicationMisc]");
  EXPECT_EQ(str(EH_SQLMISC_HEADER), str(EH_IDENTITY_HEADER) + "[SQL][SQLMisc]");
  EXPECT_EQ(str(EH_DRIVERMANAGER_HEADER), str(EH_IDENTITY_HEADER) + "[Driver Manager]");
  // Shows that the concatenation done during static initialisation saw finished constants and not
  // empty ones.
  EXPECT_EQ(str(builtAtLoad), str(EH_PROTOCOL_HEADER) + "2502");
}

TEST(ErrorVocabulary, CodesEqualToABoundHaveItsText) {
  // Each pair names one code twice, once by its number and once by its role, as with EH_CODE_0001
  // and EH_GENERAL_FIRST. Code that compares against either name must get the same result, so a
  // change to one side has to be made on the other.
  const std::pair<CKZLString, CKZLString> copies[] = {
      {EH_CODE_0000, EH_UNKNOWN_CODE},      {EH_CODE_0001, EH_GENERAL_FIRST},
      {EH_CODE_0501, EH_APPLICATION_FIRST}, {EH_CODE_1001, EH_NOSUPPORT_FIRST},
      {EH_CODE_2501, EH_PROTOCOL_FIRST},    {EH_CODE_4501, EH_INVALIDARG_FIRST},
      {EH_CODE_7001, EH_CONNECTION_FIRST},  {EH_CODE_8501, EH_METADATA_FIRST},
      {EH_CODE_9501, EH_UNUSED_FIRST},      {EH_CODE_9999, EH_DBMS_ERROR_CODE},
  };
  for (const auto& [code, bound] : copies) EXPECT_EQ(str(code), str(bound));
  // The unused range stops at 9998 because 9999 is taken by the database engine's error code, the
  // last pair above.
  EXPECT_EQ(str(EH_UNUSED_LAST), "9998");
  EXPECT_EQ(str(EH_GENERAL_LAST), "0500");
}

TEST(ErrorVocabulary, UsageTextStartsWithALineFeedAndEndsWithThePort) {
  // The text begins with a line feed and ends without one. The catalog carries it as the
  // suggestion of INVA4520 and INVA4543, so a change here must be made there too, or the next test
  // fails.
  EXPECT_EQ(str(EH_SERVER_USAGE_TEXT),
            "\n"
            "Usage for Server:            vrnksrvr [-ipaddress a.b.c.d] [-port port#]\n"
            "Usage for Workgroup Server:  vrnk     [-ipaddress a.b.c.d] [-port port#]\n"
            " -ipaddress #s: specify an ipaddress of a.b.c.d to bind to, for multi-homed systems "
            "instead of default from network setup\n"
            " -port #: specify a port # to bind to, instead of the default port of 8889");
}

// The shared texts and the catalog's data are written separately; each entry that is made of a
// shared text must carry it exactly (whole, or as its beginning).
TEST(ErrorVocabulary, SharedTextsAgreeWithTheCatalog) {
  struct Use {
    CKZLString text;
    // Category and code written together, the form that lookup expects.
    const char* key;
    bool suggestion;  // else the message
    bool whole;       // else the beginning
  };
  // The first flag picks the suggestion or the message, the second a full match or a match of the
  // beginning. The row for CNCT7001 with true, false therefore says that its suggestion starts
  // with EH_TEXT_CHECK_URL and may go on. An entry that is built from a shared text but has no row
  // here can drift away from it unnoticed.
  const Use uses[] = {
      {EH_TEXT_INIT_FAILED, "APP0509", false, true},
      {EH_TEXT_NO_MEMORY, "MEMR1502", false, true},
      {EH_TEXT_NO_MEMORY, "MEMR1504", false, true},
      {EH_TEXT_CHECK_NETWORK, "COMM2001", true, true},
      {EH_TEXT_CHECK_NETWORK, "COMM2002", true, true},
      {EH_TEXT_PORT_IN_USE, "COMM2004", true, true},
      {EH_TEXT_PORT_IN_USE, "COMM2005", true, true},
      {EH_TEXT_FAILED_TO, "IO3001", false, false},
      {EH_TEXT_FAILED_TO, "IO3007", false, false},
      {EH_TEXT_FAILED_TO, "IO3011", false, false},
      {EH_TEXT_FAILED_DUE_TO, "IO3008", false, false},
      {EH_TEXT_FAILED_DUE_TO, "IO3009", false, false},
      {EH_TEXT_CONNECTION_DENIED, "CNCT7003", false, false},
      {EH_TEXT_CONNECTION_DENIED, "CNCT7005", false, false},
      {EH_TEXT_CHECK_URL, "CNCT7001", true, false},
      {EH_TEXT_CHECK_URL, "CNCT7012", true, false},
      {EH_TEXT_TRY_LATER, "CNCT7003", true, false},
      {EH_TEXT_TRY_LATER, "CNCT7017", true, false},
      {EH_TEXT_UPDATE_FAILED, "STMT7514", false, true},
      {EH_TEXT_UPDATE_FAILED, "STMT7526", false, true},
      {EH_TEXT_DELETE_FAILED, "STMT7516", false, true},
      {EH_TEXT_DELETE_FAILED, "STMT7527", false, true},
      {EH_TEXT_INSERT_FAILED, "STMT7513", false, true},
      {EH_TEXT_INSERT_FAILED, "STMT7528", false, true},
      {EH_TEXT_RECORD_CHANGED, "STMT7514", true, true},
      {EH_TEXT_RECORD_CHANGED, "RSET8003", true, true},
      {EH_TEXT_UNIQUE_NOT_PROJECTED, "STMT7517", true, true},
      {EH_TEXT_BEST_ROW_NOT_PROJECTED, "STMT7521", true, true},
      {EH_TEXT_BEST_ROW_NOT_PROJECTED, "STMT7523", true, true},
      {EH_TEXT_LONG_COLUMNS, "STMT7525", true, true},
      {EH_TEXT_MANY_ROWS, "STMT7526", true, true},
      {EH_TEXT_MODIFY_FAILED, "RSET8003", false, true},
      {EH_TEXT_MODIFY_FAILED, "RSET8011", false, true},
      {EH_TEXT_UNUSED, "APPM6001", false, true},
      {EH_TEXT_UNUSED, "SQLM9001", false, true},
      {EH_TEXT_UNUSED, "UNSD9501", false, true},
      {EH_SERVER_USAGE_TEXT, "INVA4520", true, true},
      {EH_SERVER_USAGE_TEXT, "INVA4543", true, true},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.key);
    CEHResourceItem item;
    // A missing key ends the whole test at once, as there would be no text to compare; the trace
    // names the key.
    ASSERT_EQ(CEHResource::getInstance()->lookup(use.key, item), 1);
    const std::string entry = str(use.suggestion ? item.getSuggestion() : item.getMessage());
    const std::string text = str(use.text);
    // For a beginning, the entry is cut to the length of the shared text. An entry shorter than
    // that is compared as it is and fails, since substr simply returns what there is.
    if (use.whole)
      EXPECT_EQ(entry, text);
    else
      EXPECT_EQ(entry.substr(0, text.size()), text);
  }
  CEHResourceItem item;
  ASSERT_EQ(CEHResource::getInstance()->lookup("CNCT7015", item), 1);
  // Here the entry is the shared text plus a full stop. The table above could only state that it
  // begins with the text, so the exact form is checked separately.
  EXPECT_EQ(str(item.getSuggestion()), str(EH_TEXT_CHECK_URL) + ".");
}

}  // namespace
