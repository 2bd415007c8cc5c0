// The error catalog: lookups (hits, misses, keys that could lead a search astray), the table's
// invariants and concurrent lookups.
#include "vrnk/ehresource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vrnk/ehdefs.h"
#include "vrnk/kzlmem.h"

namespace {

// Checks the error catalog from outside through lookup and from inside through the table behind
// it. Single lookups cover hits, misses and malformed keys, and a hand-written set of entries
// guards the wording. A walk over the whole table then proves the ordering that the search depends
// on, and looks every row up again by its own key. Further tests run lookups from several threads
// at once and check how items compare and clone. The tests share the one catalog instance and only
// read from it.
std::string str(const CKZLString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// Opens the table to the tests.
struct Table : CEHResourceArrayImp {
  // Valid indexes run from 0 to size() - 1; nothing here checks them.
  static const CEHResourceItem* rows() { return resourceArray(); }
  static uint32_t size() { return m_iArraySize; }
};

CEHResource& catalog() {
  CEHResource* instance = CEHResource::getInstance();
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns a reference.
  EXPECT_NE(instance, nullptr);
  return *instance;
}

TEST(ErrorCatalog, LookupFindsExactlyTheFiledKey) {
  struct Case {
    // A std::string because two of the keys contain a null byte, at which a C string would end.
    std::string key;
    const char* prefix = nullptr;  // null: a miss
    const char* code = nullptr;
    const char* message = nullptr;
  };
  // A hit needs category and code together: 8012 is found under STMT but not under RSET, and 7021
  // under STMT but not under CNCT. In the key with a null byte in the middle the literal is split
  // after \0, because the digits of 2001 would otherwise be read as part of the octal escape; its
  // length of 9 is 4 + 1 + 4.
  const Case cases[] = {
      {"COMM2001", "COMM", "2001", "Failed to initialize network communication protocol."},
      {"UNKN0000", "UNKN", "0000", "Unknown error encountered."},
      {"SQL9999", "SQL", "9999", "Database engine or client library specific error encountered."},
      {"IO3004", "IO", "3004", "Failed to read from file."},
      {"STMT8012", "STMT", "8012", "Invalid result set handle encountered."},
      {"STMT7021", "STMT", "7021", "Failed to create connection."},
      {"INVA4536", "INVA", "4536", "Invalid driver encountered."},
      {"MTDT8510", "MTDT", "8510", "Failed to create row metadata."},
      {"MTDT8509", "MTDT", "8509", "Failed to create column metadata."},
      // The code exists, filed under another category.
      {"RSET8012", nullptr},
      {"CNCT7021", nullptr},
      // A code that no entry carries, inside and outside every range.
      {"CNCT7004", nullptr},
      {"GNRL0003", nullptr},
      // Keys too short for a category and a code: they sort below the first entry or match a code.
      {"", nullptr},
      {"0", nullptr},
      {"000", nullptr},
      {"0000", nullptr},
      {"2001", nullptr},
      {"C2001", nullptr},
      // Codes below "0000" and above "9999".
      {"SQL -12", nullptr},
      {"UNKN!!!!", nullptr},
      {"SQLZZZZ", nullptr},
      {"SQL\xff\xff\xff\xff", nullptr},
      {std::string("COMM2001", 8) + std::string(1, '\0'), nullptr},
      {std::string("COMM\0" "2001", 9), nullptr},
      // Case matters; nothing else may surround the key.
      {"comm2001", nullptr},
      {"COMM2001 ", nullptr},
      {" COMM2001", nullptr},
      {"XCOMM2001", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("key \"" + c.key + "\"");
    // The item is filled beforehand, so a lookup that clears or partly overwrites it on a miss is
    // noticed.
    const CEHResourceItem before("before", "9876", "earlier result", "kept");
    CEHResourceItem item = before;
    // Passing the length lets null bytes inside the key reach the lookup instead of cutting it
    // short.
    const unsigned char found = catalog().lookup(CKZLString(c.key.data(), int(c.key.size())), item);
    if (c.prefix) {
      EXPECT_EQ(found, 1);
      EXPECT_EQ(str(item.getPrefix()), c.prefix);
      EXPECT_EQ(str(item.getErrorCode()), c.code);
      EXPECT_EQ(str(item.getMessage()), c.message);
    } else {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(item == before, 1) << "a miss must leave the item as it was";
    }
  }
}

TEST(ErrorCatalog, EntriesReadAsWritten) {
  struct Row {
    const char* key;
    const char* message;
    // A std::string because some rows take their suggestion from a shared constant through str,
    // which returns a temporary.
    std::string suggestion;
  };
  // A second, independent copy of selected texts. The walk over the table checks form and order
  // but not wording, so a changed message is noticed only where a test such as this one spells it
  // out. RSET8003 and RSET8011 share a message and differ in the suggestion, which may also be
  // empty.
  const Row rows[] = {
      {"COMM2001", "Failed to initialize network communication protocol.",
       "Verify the network client software is properly installed and configured including TCP/IP (winsock)."},
      {"UNKN0000", "Unknown error encountered.",
       "Varnisk Server process is in an unknown state, re-start is recommended."},
      {"APP0501", "Varnisk Server data source (vrnkdsn.ini) file is invalid or does not exist.",
       "Verify validity of Varnisk Server data source (vrnkdsn.ini) file."},
      {"APP0514", "Varnisk Server performance monitoring disabled.", ""},
      {"PROT2507", "Client/Server Protocol Version Mismatch.",
       "Client class files version conflicts with expected Varnisk Server version; verify CLASSPATH "
       "environment setting."},
      {"CNCT7014", "Failed to initialize Varnisk Server driver.",
       "Verify validity of Varnisk Server driver (vrnkdrvr.ini) file."},
      {"RSET8003", "Failed to modify record",
       "Original database record modified since it was read, possibly by another user or application "
       "or the SQL where clause is invalid or incomplete."},
      {"RSET8011", "Failed to modify record", ""},
      {"STMT7524", "Failed to update large data type (ie: LongVarChar or LongVarBinary) record.",
       "Attempted to include more than one column in SQL UPDATE statement for a Long Varchar or Long "
       "Varbinary column."},
      // Kept texts: misspelt as they have always been sent.
      {"STMT7521", "Failed to insert record.",
       "Best row column identifier (primary key or unique index) not projected in SQL statement "
       "and/or it's value has not been set."},
      {"STMT7526", "Failed to update record.",
       "Statement attempted to modify more than 1 row, all columns must included in SQL WHERE clause "
       "or a unique row identifier needs to created on the table."},
      {"INVA4520", "Invalid start up command encountered.", str(EH_SERVER_USAGE_TEXT)},
      {"INVA4543", "Invalid start up command parameter encountered.", str(EH_SERVER_USAGE_TEXT)},
      {"SQL9999", "Database engine or client library specific error encountered.",
       "Please see the specific database's vendor supplied manual(s) for further information "
       "concerning this error."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    CEHResourceItem item;
    ASSERT_EQ(catalog().lookup(row.key, item), 1);
    EXPECT_EQ(str(item.getMessage()), row.message);
    EXPECT_EQ(str(item.getSuggestion()), row.suggestion);
  }
}

// Whole-table invariants: what the binary search relies on, and every code inside the range of
// the category it is filed under, except the codes the catalog files under STMT on purpose.
TEST(ErrorCatalog, TableIsSortedUniqueAndFiledByRange) {
  // Each category maps to one or more closed ranges. The normal bounds come from the shared
  // constants, the extra ones are literals: 9999 for SQL, and for STMT the code 7021 and two short
  // runs. A code newly filed outside its category's range must be added here.
  const std::map<std::string, std::vector<std::pair<std::string, std::string>>> ranges = {
      {"UNKN", {{"0000", "0000"}}},
      {"GNRL", {{str(EH_GENERAL_FIRST), str(EH_GENERAL_LAST)}}},
      {"APP", {{str(EH_APPLICATION_FIRST), str(EH_APPLICATION_LAST)}}},
      {"NSPT", {{str(EH_NOSUPPORT_FIRST), str(EH_NOSUPPORT_LAST)}}},
      {"MEMR", {{str(EH_MEMORY_FIRST), str(EH_MEMORY_LAST)}}},
      {"COMM", {{str(EH_COMMUNICATION_FIRST), str(EH_COMMUNICATION_LAST)}}},
      {"PROT", {{str(EH_PROTOCOL_FIRST), str(EH_PROTOCOL_LAST)}}},
      {"IO", {{str(EH_IO_FIRST), str(EH_IO_LAST)}}},
      {"DIAG", {{str(EH_DIAGNOSTIC_FIRST), str(EH_DIAGNOSTIC_LAST)}}},
      {"RANG", {{str(EH_RANGE_FIRST), str(EH_RANGE_LAST)}}},
      {"INVA", {{str(EH_INVALIDARG_FIRST), str(EH_INVALIDARG_LAST)}}},
      {"ASST", {{str(EH_ASSERTION_FIRST), str(EH_ASSERTION_LAST)}}},
      {"VERF", {{str(EH_VERIFICATION_FIRST), str(EH_VERIFICATION_LAST)}}},
      {"APPM", {{str(EH_APPMISC_FIRST), str(EH_APPMISC_LAST)}}},
      {"SQL", {{str(EH_SQL_FIRST), str(EH_SQL_LAST)}, {"9999", "9999"}}},
      {"CNCT", {{str(EH_CONNECTION_FIRST), str(EH_CONNECTION_LAST)}}},
      {"STMT", {{str(EH_STATEMENT_FIRST), str(EH_STATEMENT_LAST)}, {"7021", "7021"},
                {"8012", "8016"}, {"8511", "8514"}}},
      {"RSET", {{str(EH_RESULTSET_FIRST), str(EH_RESULTSET_LAST)}}},
      {"MTDT", {{str(EH_METADATA_FIRST), str(EH_METADATA_LAST)}}},
      {"SQLM", {{str(EH_SQLMISC_FIRST), str(EH_SQLMISC_LAST)}}},
      {"UNSD", {{str(EH_UNUSED_FIRST), str(EH_UNUSED_LAST)}}},
  };
  // Fatal on a mismatch, because the fixed index 198 below is valid only for a table of 199 rows.
  ASSERT_EQ(Table::size(), 199u);
  const CEHResourceItem* rows = Table::rows();
  EXPECT_EQ(str(rows[0].getPrefix()) + str(rows[0].getErrorCode()), "UNKN0000");
  EXPECT_EQ(str(rows[198].getPrefix()) + str(rows[198].getErrorCode()), "SQL9999");
  int withSuggestion = 0;
  for (uint32_t i = 0; i < Table::size(); ++i) {
    const std::string prefix = str(rows[i].getPrefix()), code = str(rows[i].getErrorCode());
    SCOPED_TRACE(prefix + code);
    // With exactly four digits in every code, comparing strings gives the same order as comparing
    // numbers, which both the ascent and the range checks below rely on.
    ASSERT_EQ(code.size(), 4u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    if (i > 0) {
      // Strictly ascending means that no code occurs twice, not even under different categories,
      // so a code alone leads to at most one row.
      EXPECT_LT(str(rows[i - 1].getErrorCode()), code) << "codes must ascend strictly";
    }
    // Fatal, because ranges.at below would throw for a category that is not in the map.
    ASSERT_EQ(ranges.count(prefix), 1u);
    bool inRange = false;
    // One matching range is enough: STMT with 8013 passes through the range 8012 to 8016.
    for (const auto& [first, last] : ranges.at(prefix)) inRange |= first <= code && code <= last;
    EXPECT_TRUE(inRange);
    EXPECT_FALSE(rows[i].getMessage().IsEmpty());
    withSuggestion += !rows[i].getSuggestion().IsEmpty();
    // Every entry is found under its own key, and the lookup returns that very entry.
    CEHResourceItem found;
    ASSERT_EQ(catalog().lookup(rows[i].getPrefix() + rows[i].getErrorCode(), found), 1);
    // Comparing the whole item, not just the message, shows that the lookup returned this row with
    // all its texts.
    EXPECT_EQ(found == rows[i], 1);
  }
  // Of the 199 entries 152 have no suggestion, so 47 must have one.
  EXPECT_EQ(withSuggestion, 199 - 152);
}

TEST(ErrorCatalog, ConcurrentLookupsEachGetTheirOwnAnswer) {
  std::vector<std::string> keys;
  std::vector<std::string> expected;  // message, or "" for a miss
  for (uint32_t i = 0; i < Table::size(); ++i) {
    keys.push_back(str(Table::rows()[i].getPrefix() + Table::rows()[i].getErrorCode()));
    expected.push_back(str(Table::rows()[i].getMessage()));
    // Uses a real code under a category that does not exist, so the search gets as far as the row
    // and must still reject it. Every row thus gives one hit and one miss, 398 keys in all.
    keys.push_back("ZZ" + str(Table::rows()[i].getErrorCode()));
    expected.push_back("");
  }
  // Together 8 * 40 * 398 = 127360 lookups.
  constexpr int kThreads = 8, kRounds = 40;
  // Each thread counts in its own element, so the counters need no lock; they are read only after
  // the joins.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t k = 0; k < keys.size(); ++k) {
          // Each thread walks the keys from its own starting point, so that hits and misses of
          // different keys overlap.
          const size_t at = (k + size_t(t) * 37) % keys.size();
          CEHResourceItem item;
          const unsigned char found = CEHResource::getInstance()->lookup(keys[at].c_str(), item);
          // An empty expected text can stand for a miss because the table test above requires
          // every entry to have a message. The found flag must be exactly 0 or 1 to equal the
          // bool, and after a miss the new item must still have an empty message.
          if (found != !expected[at].empty() || str(item.getMessage()) != expected[at]) ++wrong[t];
        }
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(ErrorCatalog, ItemsCompareByAllFourTexts) {
  const CEHResourceItem a("COMM", "2001", "m", "s");
  CEHResourceItem b = a;
  EXPECT_EQ(a == b, 1);
  // Equal items must not be less than each other in either direction, as sorting and searching
  // require.
  EXPECT_EQ(a < b, 0);
  EXPECT_EQ(b < a, 0);
  b.setSuggestion("t");
  EXPECT_EQ(a == b, 0);
  // Items that differ only in the suggestion must still be ordered one way; the test leaves open
  // which comes first.
  EXPECT_EQ((a < b) + (b < a), 1);
  // ZZZZ sorts after COMM but 0001 sorts before 2001, so this item is the smaller one only if the
  // code is compared before the category.
  const CEHResourceItem earlier("ZZZZ", "0001", "m", "s");
  EXPECT_EQ(earlier < a, 1) << "entries order by code first";
  // The clone is a separate object that belongs to the caller, hence the delete at the end.
  CEHResourceItem* copy = a.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*copy == a, 1);
  delete copy;
}

}  // namespace
