// The kernel's server session: opening on a working directory and its data-source file (a damaged
// file refused whole, with a reason that never shows a value), callbacks and the regional record.
#include "vrnk/kzlsession.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"
#include "vrnk/global.h"

namespace fs = std::filesystem;

namespace {

// Opens the server session on a scratch directory and checks the status codes, the list of data
// sources and the lines logged on the way. Messages travel through a process-wide callback,
// recordLine, into the list held here, which outlives the single test. SetUp therefore empties the
// list before it installs the callback, and a test that opens several sessions empties it again
// before each. The data-source file has to be written before Open, since the tests expect the
// session to read it there.
std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

// Stores the severity number, a blank and the first argument after the format, without applying
// the format. This relies on that argument being a C string; a null one is recorded as empty text.
void recordLine(eMSG_SEVERITY severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = va_arg(args, const char*);
  va_end(args);
  logLines().push_back(std::to_string(int(severity)) + " " + (text ? text : ""));
}

class ServerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vrnk-krnl-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory of this name can be left over from an earlier run that had the same process id.
    fs::remove_all(dir);
    fs::create_directories(dir);
    logLines().clear();
    CGlobal::setMessageCallback(&recordLine);
  }
  void TearDown() override {
    // The callback belongs to the whole process, so leaving it set would let later tests go on
    // writing into this list.
    CGlobal::setMessageCallback(nullptr);
    fs::remove_all(dir);
  }
  void writeDsn(const std::string& text) { spit(dir / "vrnkdsn.ini", text); }
  int16_t open() { return session.Open(dir.c_str(), CKZLServerSession::kModeServer); }

  fs::path dir;
  CKZLServerSession session;
};

TEST_F(ServerSessionTest, MissingFileMeansNoDataSources) {
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(session.isOpen(), 1);
  EXPECT_EQ(session.getDataSourceCount(), 0);
  // The session adds the closing slash, as the directory was passed without one.
  EXPECT_EQ(std::string(session.getWorkingDir()), dir.string() + "/");
  EXPECT_TRUE(logLines().empty());
}

TEST_F(ServerSessionTest, ReadsDataSourcesInFileOrder) {
  // The text mixes CRLF line ends, a comment, a blank line and two spellings of the engine name;
  // all of it must be accepted.
  writeDsn(
      "; demo data sources\r\n"
      "[demo]\r\nEngine=sqlite\r\nDatabase=demo.db\r\nOpen=1\r\n"
      "\r\n"
      "[Sales]\r\nEngine=SQLite\r\nDatabase=sales/2026.db\r\nUser=alice\r\n"
      "PasswordHash=$y$j9T$abc$def\r\n");
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(session.getDataSourceCount(), 2);
  EXPECT_STREQ(session.getDataSourceName(0), "demo");
  EXPECT_STREQ(session.getDataSourceName(1), "Sales");
  // With two sources the valid indexes are 0 and 1; one past the end and a negative index both
  // give null.
  EXPECT_EQ(session.getDataSourceName(2), nullptr);
  EXPECT_EQ(session.getDataSourceName(-1), nullptr);
}

// Each damaged file is refused with status 501 and one severity-3 line naming the file; the
// password hash never reaches the log.
TEST_F(ServerSessionTest, DamagedFileIsRefusedWhole) {
  const char* const secret = "$y$SECRETHASH";
  // A valid section placed before a faulty one shows that nothing is kept from a refused file: the
  // count must be 0, not 1. It also serves the duplicate case, where [ok] and [OK] count as the
  // same name.
  const std::string good = "[ok]\nEngine=sqlite\nDatabase=ok.db\nOpen=1\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"key before any section", "Engine=sqlite\n" + good},
      {"line without =", good + "[b]\nEngine=sqlite\nDatabase=b.db\nOpen\n"},
      {"unknown engine", "[b]\nEngine=oracle\nDatabase=b.db\nOpen=1\n"},
      {"no engine", "[b]\nDatabase=b.db\nOpen=1\n"},
      {"no database", "[b]\nEngine=sqlite\nOpen=1\n"},
      {"absolute database", "[b]\nEngine=sqlite\nDatabase=/etc/passwd\nOpen=1\n"},
      {"database leaves the directory", "[b]\nEngine=sqlite\nDatabase=x/../../b.db\nOpen=1\n"},
      {"database as a URI", "[b]\nEngine=sqlite\nDatabase=file:b.db?mode=memory\nOpen=1\n"},
      {"in-memory database", "[b]\nEngine=sqlite\nDatabase=:memory:\nOpen=1\n"},
      {"neither login nor Open", "[b]\nEngine=sqlite\nDatabase=b.db\n"},
      {"user without hash", "[b]\nEngine=sqlite\nDatabase=b.db\nUser=bob\n"},
      {"login and Open both", std::string("[b]\nEngine=sqlite\nDatabase=b.db\nUser=bob\nPasswordHash=") +
                                  secret + "\nOpen=1\n"},
      {"name given twice", good + "[OK]\nEngine=sqlite\nDatabase=b.db\nOpen=1\n"},
      {"bad header", "[b\nEngine=sqlite\nDatabase=b.db\nOpen=1\n"},
      {"bracket in a value", std::string("[b]\nEngine=sqlite\nDatabase=b.db\nUser=bob\nPasswordHash=") +
                                 secret + "[x]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logLines().clear();
    writeDsn(c.text);
    // Each case gets its own session, so no earlier Open can influence the status.
    CKZLServerSession fresh;
    EXPECT_EQ(fresh.Open(dir.c_str(), 3), CKZLServerSession::kStatusBadDataSourceFile);
    EXPECT_EQ(fresh.isOpen(), 0);
    EXPECT_EQ(fresh.getDataSourceCount(), 0);
    // This is an ASSERT because the checks below index the first line, which must exist.
    ASSERT_EQ(logLines().size(), 1u);
    // A match at position 0 means the line starts with severity 3.
    EXPECT_EQ(logLines()[0].rfind("3 ", 0), 0u) << logLines()[0];
    EXPECT_NE(logLines()[0].find("vrnkdsn.ini"), std::string::npos) << logLines()[0];
    EXPECT_EQ(logLines()[0].find("SECRETHASH"), std::string::npos) << logLines()[0];
  }
}

TEST_F(ServerSessionTest, FileThatIsNoRegularFileIsRefused) {
  fs::create_directory(dir / "vrnkdsn.ini");
  EXPECT_EQ(open(), CKZLServerSession::kStatusBadDataSourceFile);
  // The directory must go first, as create_symlink fails when the name is already taken.
  fs::remove(dir / "vrnkdsn.ini");
  fs::create_symlink("/etc/hostname", dir / "vrnkdsn.ini");
  // The link is refused for being a link; following it would read a file outside the working
  // directory.
  EXPECT_EQ(open(), CKZLServerSession::kStatusBadDataSourceFile);
}

TEST_F(ServerSessionTest, OversizedFileIsRefused) {
  // The section itself is well formed and the long line is a comment, so only the size can be the
  // reason for the refusal.
  writeDsn("[a]\nEngine=sqlite\nDatabase=a.db\nOpen=1\n;" + std::string(40000, 'x') + "\n");
  EXPECT_EQ(open(), CKZLServerSession::kStatusBadDataSourceFile);
}

TEST_F(ServerSessionTest, OpenRefusals) {
  EXPECT_EQ(session.Open(dir.c_str(), 2), CKZLServerSession::kStatusBadMode);
  EXPECT_EQ(session.Open((dir / "missing").c_str(), 3), CKZLServerSession::kStatusBadDirectory);
  EXPECT_EQ(session.Open(nullptr, 3), CKZLServerSession::kStatusBadDirectory);
  // None of the refused calls may leave the session half open, or the valid Open that follows
  // would not return 0.
  EXPECT_EQ(session.isOpen(), 0);
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(open(), CKZLServerSession::kStatusAlreadyOpen);
  // A closed session opens again, and sees the file as it is now.
  EXPECT_EQ(session.Close(), 0);
  EXPECT_EQ(session.isOpen(), 0);
  writeDsn("[a]\nEngine=sqlite\nDatabase=a.db\nOpen=1\n");
  EXPECT_EQ(open(), 0);
  // The first Open found no file and so no sources; the count of 1 proves that the file is read
  // again after Close.
  EXPECT_EQ(session.getDataSourceCount(), 1);
}

// The callback is a plain function and cannot carry state of its own, so it leaves what it saw in
// these globals.
int16_t g_lastCount = -1;
const char* g_lastText = nullptr;
int16_t recordCallback(const intptr_t* args, int count) {
  g_lastCount = int16_t(count);
  // Reads the first word without looking at count, so a caller has to pass at least one.
  g_lastText = reinterpret_cast<const char*>(args[0]);
  return 0;
}

TEST_F(ServerSessionTest, CallbacksCarryPointerWidthWords) {
  // Id 5 is refused with 1, while the ids in the next line are accepted with 0.
  EXPECT_EQ(session.RegisterCallBack(5, &recordCallback), 1);
  for (int id : {1, 2, 3, 4, 16}) EXPECT_EQ(session.RegisterCallBack(id, &recordCallback), 0);
  static const char text[] = "SELECT 1";
  const intptr_t words[1] = {reinterpret_cast<intptr_t>(text)};
  EXPECT_EQ(session.callBack(KZL_CB_SQL_TEXT, words, 1), 0);
  EXPECT_EQ(g_lastCount, 1);
  // This compares addresses, not characters, so it fails if the pointer was cut to 32 bits or the
  // text was copied.
  EXPECT_EQ(g_lastText, text);
  // Close forgets them.
  session.Close();
  EXPECT_EQ(session.getCallBack(KZL_CB_SQL_TEXT), nullptr);
  // Raising a callback that is not registered is no error and also returns 0.
  EXPECT_EQ(session.callBack(KZL_CB_SQL_TEXT, words, 1), 0);
}

TEST_F(ServerSessionTest, KeepsACopyOfTheRegionalRecord) {
  DPIntlRepositoryInfo info{};
  info.dateOrder = 2;
  std::strcpy(info.countryName, "Atlantis");
  EXPECT_EQ(session.SetIntlConfiguration(&info), 0);
  // Changing the caller's record after the call must not reach the session, which still reports 2.
  info.dateOrder = 3;
  EXPECT_EQ(session.getIntlConfiguration().dateOrder, 2);
  EXPECT_STREQ(session.getIntlConfiguration().countryName, "Atlantis");
  EXPECT_EQ(session.SetIntlConfiguration(nullptr), 1);
}

}  // namespace
