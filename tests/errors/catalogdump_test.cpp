// The catalog dump read back and compared with the catalog: title, banners, one block per listed
// entry in table order, CR LF line ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vrnk/ehresource.h"
#include "vrnk/exceptions.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Has the catalog written to a file, reads the file back and compares it with text assembled by
// the tests. The order of the keys comes from the catalog's source list and the messages from
// lookup, with line feeds turned into the CR LF pairs the dump uses. The fixture gives each test
// the file path and the catalog. Searches move a position forward through the dump, so finding a
// block also proves that it stands behind the one before it. The last test covers a path that
// cannot be opened.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The two parts stay separate because the entries left out of the dump are recognised by code
// alone.
struct Key {
  std::string category, code;
};

// The catalog's keys in table order, from the catalog's source list.
std::vector<Key> catalogKeys() {
  // VRNK_TEST_DATA is <repository>/tests/data.
  std::ifstream in(fs::path(VRNK_TEST_DATA).parent_path().parent_path() / "tools" / "errcatalog.txt");
  std::vector<Key> keys;
  std::string line;
  // If the list cannot be opened the loop does not run and the result is empty, which the count of
  // 199 in the first test reports.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '"') continue;
    // The opening quote is at 0, so in a line starting with "COMM", "2001" the next three quotes
    // are at 5, 8 and 13. The category is then the 4 characters from 1, and the code the 4
    // characters from 9.
    const size_t c1 = line.find('"', 1);
    const size_t c2 = line.find('"', c1 + 1);
    const size_t c3 = line.find('"', c2 + 1);
    keys.push_back({line.substr(1, c1 - 1), line.substr(c2 + 1, c3 - c2 - 1)});
  }
  return keys;
}

class CatalogDump : public TempDirTest {
 protected:
  void SetUp() override {
    file = path("errors.txt");
    catalog = CEHResource::getInstance();
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests use the
    // pointer without checking it.
    ASSERT_NE(catalog, nullptr);
  }

  std::string file;
  // Borrowed from getInstance; the fixture does not delete it.
  CEHResource* catalog = nullptr;
};

TEST_F(CatalogDump, ListsEveryEntryOnceUnderItsBannersWithCrLfLineEnds) {
  // The temporary stream is closed at the end of this statement, so the old content is in the file
  // before serialize opens it. Had the dump been appended, the check of the opening would fail.
  std::ofstream(file) << "an older file that the dump replaces, longer than nothing";
  catalog->serialize(file.c_str());
  const std::string dump = slurp(file);

  for (size_t i = 0; i < dump.size(); ++i) {
    if (dump[i] == '\n') {
      ASSERT_TRUE(i > 0 && dump[i - 1] == '\r') << "bare LF at " << i;
    }
    if (dump[i] == '\r') {
      ASSERT_TRUE(i + 1 < dump.size() && dump[i + 1] == '\n') << "bare CR at " << i;
    }
  }

  const std::string title = "Halvorn Varnisk Server Standard Error Messages - build #219";
  // The banner "*** Unknown Errors ***" is 22 characters long, and the star lines match its width.
  const std::string stars22(22, '*');
  const std::string opening = title + "\r\n" + std::string(title.size(), '=') + "\r\n\r\n" + stars22 +
                              "\r\n*** Unknown Errors ***\r\n" + stars22 +
                              "\r\n\r\nError Code: UNKN0000\r\n";
  EXPECT_EQ(dump.compare(0, opening.size(), opening), 0) << dump.substr(0, opening.size());

  // Every listed entry's block, in table order, each exactly once.
  const std::vector<Key> keys = catalogKeys();
  ASSERT_EQ(keys.size(), 199u);
  // These ten codes are in the catalog but must be absent from the dump, which leaves 199 - 10 =
  // 189 blocks.
  const std::set<std::string> unlisted = {"0001", "0002", "1001", "1006", "1007",
                                          "3501", "3502", "3503", "5001", "5002"};
  // End of the last block found; each search starts here, so a block out of table order is not
  // found.
  size_t at = 0;
  int blocks = 0;
  for (const Key& k : keys) {
    SCOPED_TRACE(k.category + k.code);
    const std::string key = k.category + k.code;
    if (unlisted.count(k.code)) {
      EXPECT_EQ(dump.find("Error Code: " + key + "\r\n"), std::string::npos);
      continue;
    }
    CEHResourceItem item;
    ASSERT_EQ(catalog->lookup(key.c_str(), item), 1);
    // The leading CR LF is the blank line before an entry. The previous block ends with its own
    // line end, so the two never overlap and the search can go on exactly at its end.
    std::string block = "\r\nError Code: " + key + "\r\nMessage: " + crlf(std::string(item.getMessage())) + "\r\n";
    const std::string suggestion(item.getSuggestion());
    if (!suggestion.empty()) block += "Suggestion: " + crlf(suggestion) + "\r\n";
    const size_t found = dump.find(block, at);
    ASSERT_NE(found, std::string::npos);
    at = found + block.size();
    // Nothing but a banner may stand between two blocks, and no block comes twice.
    EXPECT_EQ(dump.find("Error Code: " + key + "\r\n", at), std::string::npos);
    ++blocks;
  }
  EXPECT_EQ(blocks, 189);
  EXPECT_EQ(at, dump.size());  // the last entry ends the file

  // Counting every heading also catches a block whose key is not in the source list, which the
  // loop above would not look for.
  size_t count = 0;
  for (size_t p = dump.find("Error Code: "); p != std::string::npos; p = dump.find("Error Code: ", p + 1))
    ++count;
  EXPECT_EQ(count, 189u);
  // No "Suggestion: " line without a suggestion.
  EXPECT_EQ(dump.find("Suggestion: \r\n\r\n"), std::string::npos);
}

TEST_F(CatalogDump, WritesEveryBannerOnceInOrderAlsoForSectionsWithoutEntries) {
  catalog->serialize(file.c_str());
  const std::string dump = slurp(file);
  // Spelling is compared as it stands, "Arguement" included, and the order of this array is the
  // order required in the dump.
  const char* banners[] = {
      "*** Unknown Errors ***", "*** General Errors ***", "*** Application Errors ***",
      "*** No Support Errors ***", "*** Memory Errors ***", "*** Communication Errors ***",
      "*** Protocol Errors ***", "*** Input/Output Errors ***", "*** Diagnostic Errors ***",
      "*** Range Errors ***", "*** Invalid Arguement Errors ***", "*** Assertion Errors ***",
      "*** Verification Errors ***", "*** Miscellaneous Application Errors ***", "*** SQL Errors ***",
      "*** Connection Errors ***",
      "*** Statement, Prepared Statement, and Callable Statement Errors ***",
      "*** ResultSet Errors ***", "*** Database and ResultSet MetaData Errors ***",
      "*** Miscellaneous SQL Errors ***", "*** Unused Error Codes ***",
      "*** Database engine specific Errors ***"};
  size_t at = 0;
  for (const std::string banner : banners) {
    SCOPED_TRACE(banner);
    const std::string stars(banner.size(), '*');
    const std::string block = "\r\n" + stars + "\r\n" + banner + "\r\n" + stars + "\r\n";
    const size_t found = dump.find(block, at);
    ASSERT_NE(found, std::string::npos);
    // The stars are part of the search text, so "*** SQL Errors ***" is not found again inside
    // "*** Miscellaneous SQL Errors ***" further down.
    EXPECT_EQ(dump.find(banner, found + block.size()), std::string::npos);
    at = found + block.size();
  }
  // Here the position is just behind the last banner, so SQL9999 must follow it directly.
  const std::string last = "\r\nError Code: SQL9999\r\n";
  EXPECT_EQ(dump.compare(at, last.size(), last), 0);
  EXPECT_EQ(dump.find("Error Code: GNRL0001"), std::string::npos);
  EXPECT_EQ(dump.find("Error Code: NSPT1001"), std::string::npos);
}

TEST_F(CatalogDump, AnUnopenablePathRaisesTheFileError) {
  // The test does not create the directory "missing", so a file below it cannot be opened for
  // writing.
  const std::string bad = (dir / "missing" / "errors.txt").string();
  try {
    catalog->serialize(bad.c_str());
    ADD_FAILURE() << "nothing raised";
  } catch (CXObject& e) {
    // The exception keeps category and code apart; joined they form the catalog key.
    EXPECT_EQ(std::string(e.getPrefix()) + std::string(e.getErrorCode()), "IO3001");
    EXPECT_NE(std::string(e.getMessage()).find(" File specified: " + bad), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(bad));
}

}  // namespace
