// The kernel session of the server: opening with the callbacks and the regional record, a failed
// open and its retry, close, the regional settings from a profile, and the callbacks' logging.
#include "objectmodel/websession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "objectmodel/protorequest.h"
#include "objtest.h"
#include "testutil.h"
#include "vrnk/props.h"

namespace fs = std::filesystem;
using objtest::LogRecorder;

namespace {

// A profile with a few entries of its own.
class MapProfile : public IntlProfile {
 public:
  // Entries are keyed by section and key joined with a slash, such as "intl/sShortDate". A lookup
  // that finds nothing returns the caller's fallback, so a test sets only the entries it is about.
  std::map<std::string, std::string> texts;
  std::map<std::string, int> numbers;
  CKZLString getString(const char* section, const char* key, const char* fallback) override {
    auto it = texts.find(std::string(section) + "/" + key);
    return CKZLString(it == texts.end() ? fallback : it->second.c_str());
  }
  int getInt(const char* section, const char* key, int fallback) override {
    auto it = numbers.find(std::string(section) + "/" + key);
    return it == numbers.end() ? fallback : it->second;
  }
};

TEST(IntlSettings, DefaultsByteForByte) {
  DPIntlRepositoryInfo info;
  // The filler makes untouched bytes visible: a byte that still reads 0xEE was not written, while
  // one the record sets to zero reads 0.
  std::memset(&info, 0xEE, sizeof info);
  IntlProfile defaults;
  WebSession::readIntlSettings(&info, defaults);
  // Going through unsigned char keeps 0xEE at 238; with a signed plain char it would read as a
  // negative number and the comparisons would fail.
  const auto* b = reinterpret_cast<const unsigned char*>(&info);
  EXPECT_EQ(b[0], 1);  // "MM/DD/YY"
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(b[2], '.');
  EXPECT_EQ(b[3], ',');
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(b[5], 0xEE);  // bytes the record leaves alone
  EXPECT_EQ(b[35], 0xEE);
  EXPECT_EQ(b[63], 0xEE);
  EXPECT_EQ(b[109], 0xEE);
  EXPECT_EQ(info.country, 1);
  EXPECT_STREQ(info.countryName, "United States");
  EXPECT_STREQ(info.language, "enu");
  EXPECT_STREQ(info.listSep, ",");
  EXPECT_EQ(info.measure, 1);
  EXPECT_EQ(info.timeFormat, 0);
  EXPECT_STREQ(info.timeSep, ":");
  EXPECT_STREQ(info.am, "AM");
  EXPECT_STREQ(info.pm, "PM");
  EXPECT_EQ(info.timeLeadingZero, 0);
  EXPECT_STREQ(info.shortDate, "M/d/yy");
  EXPECT_STREQ(info.longDate, "dddd, MMMM dd, yyyy");
  EXPECT_STREQ(info.currency, "$");
  EXPECT_EQ(info.currencyFormat, 0);
  EXPECT_EQ(info.currDigits, 2);
  EXPECT_EQ(info.negCurrency, 0);
  EXPECT_EQ(info.digits, 2);
  EXPECT_EQ(info.leadingZero, 1);
}

TEST(IntlSettings, DateOrderBeepAndCutTexts) {
  // Each row gives the pattern, the dateOrder already in the record, and the one expected
  // afterwards. The first letter decides, in either case: m gives 1, d gives 2, y gives 3. With
  // another first letter, or an empty pattern, the earlier value stays, so "x" keeps 2 and ""
  // keeps 3.
  const struct {
    const char* shortDate;
    int before;
    int order;
  } orders[] = {{"dd.MM.yy", 0, 2}, {"yyyy-MM-dd", 0, 3}, {"Mdy", 0, 1}, {"mdy", 2, 1},
                {"D", 0, 2},        {"Y", 1, 3},          {"x", 0, 0},   {"x", 2, 2}, {"", 3, 3}};
  for (const auto& c : orders) {
    SCOPED_TRACE(c.shortDate);
    MapProfile profile;
    profile.texts["intl/sShortDate"] = c.shortDate;
    DPIntlRepositoryInfo info{};
    info.dateOrder = static_cast<unsigned char>(c.before);
    WebSession::readIntlSettings(&info, profile);
    EXPECT_EQ(info.dateOrder, c.order);
  }
  // Only a capital Y in front switches the beep on: "Yes" and "Y" give 1, while "yes" gives 0.
  // Unlike the date order, this test of the first letter minds the case.
  for (const auto& [beep, on] : std::map<std::string, int>{{"Yes", 1}, {"yes", 0}, {"No", 0}, {"Y", 1}}) {
    MapProfile profile;
    profile.texts["windows/Beep"] = beep;
    DPIntlRepositoryInfo info{};
    WebSession::readIntlSettings(&info, profile);
    EXPECT_EQ(info.beep, on) << beep;
  }
  MapProfile profile;
  profile.texts["intl/sCountry"] = "The United Kingdom of Great Britain";
  profile.texts["intl/sLanguage"] = "english";
  // Too wide for the 16-bit country field, which keeps the low half: 0x12345 becomes 0x2345.
  profile.numbers["intl/iCountry"] = 0x12345;
  // This one entry fills two fields: the single byte keeps only 0xFF, while the wider currDigits
  // holds the whole 0x1FF.
  profile.numbers["intl/iCurrDigits"] = 0x1FF;
  DPIntlRepositoryInfo info;
  // With 0xEE behind every text, a cut that forgot its terminating zero would run on into filler
  // and fail the string comparison.
  std::memset(&info, 0xEE, sizeof info);
  WebSession::readIntlSettings(&info, profile);
  EXPECT_STREQ(info.countryName, "The United Kingdom ");  // 19 characters and the zero
  EXPECT_STREQ(info.language, "eng");
  EXPECT_EQ(info.country, 0x2345);
  EXPECT_EQ(info.currDigitsByte, 0xFF);
  EXPECT_EQ(info.currDigits, 0x1FF);
}

class WebSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    transporttest::settings();
    // The process id and the test name keep test processes that run side by side out of each
    // other's directories.
    dir = fs::temp_directory_path() / ("vrnk-websession-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run that had the same process id would bring its own
    // vrnkdsn.ini into the test.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Closing comes before the directory is removed, as the session was opened on it. It also runs
    // after tests that have already closed the session or never got it open, so close must accept
    // being called again.
    session.close();
    fs::remove_all(dir);
  }
  fs::path dir;
  // GoogleTest builds a new fixture for each test, so a session that one test has closed for good
  // does not spoil the next.
  WebSession session;
};

TEST_F(WebSessionTest, OpenRegistersTheCallbacksAndTheRegionalRecord) {
  LogRecorder log;
  MapProfile profile;
  profile.texts["intl/sShortDate"] = "yy/MM/dd";
  // The profile has to be in place before open, which fills the regional record. "yy/MM/dd" starts
  // with y, hence the dateOrder of 3 checked below.
  session.setProfile(&profile);
  ASSERT_EQ(session.open(dir.c_str()), 0);
  EXPECT_EQ(log.containing("Working dir <" + dir.string() + ">").size(), 1u);
  CKZLServerSession* kernel = session.getServerSession();
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(kernel->isOpen(), 1);
  // The callbacks are registered under fixed numbers, and comparing addresses catches two of them
  // being swapped. The numbers are not consecutive: the error callback sits at 16.
  EXPECT_EQ(kernel->getCallBack(1), &loginFailedCallback);
  EXPECT_EQ(kernel->getCallBack(2), &kernelTextCallbackFourArgs);
  EXPECT_EQ(kernel->getCallBack(3), &kernelTextCallbackOneArg);
  EXPECT_EQ(kernel->getCallBack(4), &kernelTextCallbackFiveArgs);
  EXPECT_EQ(kernel->getCallBack(16), &kernelErrorCallback);
  EXPECT_EQ(kernel->getIntlConfiguration().dateOrder, 3);
  // The record is also reachable without a session object, and must agree with what the kernel
  // received.
  EXPECT_EQ(WebSession::intlRecord().dateOrder, 3);
}

TEST_F(WebSessionTest, FailedOpenKeepsNoSessionAndTheNextOpenTriesAgain) {
  objtest::LogRecorder log;
  // The section header lacks its closing bracket, so the data source file cannot be parsed and
  // open reports that as a status instead of throwing.
  spit(dir / "vrnkdsn.ini", "[broken\n");
  EXPECT_EQ(session.open(dir.c_str()), CKZLServerSession::kStatusBadDataSourceFile);
  spit(dir / "vrnkdsn.ini", "[demo]\nEngine=sqlite\nDatabase=demo.db\nOpen=1\n");
  ASSERT_EQ(session.open(dir.c_str()), 0);
  // One section in the rewritten file gives one data source, which shows that the second open read
  // the file again.
  EXPECT_EQ(session.getServerSession()->getDataSourceCount(), 1);
}

TEST_F(WebSessionTest, CloseEndsTheSessionForGood) {
  ASSERT_EQ(session.open(dir.c_str()), 0);
  session.close();
  EXPECT_EQ(session.getServerSession(), nullptr);
  // After a close, open throws error 5501, whereas after a failed open it may simply be called
  // again.
  EXPECT_EQ(errorCodeOf([&] { session.open(dir.c_str()); }), "5501");
  session.close();
}

TEST(KernelCallbacks, LogOnlyWhileSqlLoggingIsOn) {
  CProps& props = transporttest::settings();
  static const char sql[] = "SELECT * FROM t";
  static const char other[] = "other";
  // The callbacks receive their arguments as an array of pointer-sized words. The text is word 0
  // in the one- and five-word forms, word 1 in the four-word form and word 2 in the six-word form.
  const intptr_t one[1] = {reinterpret_cast<intptr_t>(sql)};
  const intptr_t four[4] = {0, reinterpret_cast<intptr_t>(sql), 0, 0};
  const intptr_t five[5] = {reinterpret_cast<intptr_t>(sql), 0, 0, 0, 0};
  // The second text right behind the expected one would show up in the log if the callback read
  // one word too far.
  const intptr_t six[6] = {0, 0, reinterpret_cast<intptr_t>(sql), reinterpret_cast<intptr_t>(other), 0, 0};
  const intptr_t empty[1] = {reinterpret_cast<intptr_t>("")};

  props.setLogSQL(0);
  {
    // A recorder of its own for each block keeps the line counts of the blocks apart.
    LogRecorder log;
    kernelTextCallbackOneArg(one, 1);
    loginFailedCallback(nullptr, 0);
    EXPECT_TRUE(log.empty());
  }
  props.setLogSQL(1);
  {
    LogRecorder log;
    EXPECT_EQ(kernelTextCallbackOneArg(one, 1), 0);
    EXPECT_EQ(kernelTextCallbackFourArgs(four, 4), 0);
    EXPECT_EQ(kernelTextCallbackFiveArgs(five, 5), 0);
    EXPECT_EQ(kernelErrorCallback(six, 6), 0);
    // The login callback gets a null array with a count of 5, so it must log its fixed text
    // without reading any word.
    EXPECT_EQ(loginFailedCallback(nullptr, 5), 0);
    // Fewer words than the text's position, or an empty text: nothing.
    kernelErrorCallback(six, 2);
    kernelTextCallbackFourArgs(four, 1);
    kernelTextCallbackOneArg(empty, 1);
    const auto lines = log.all();
    // Four SQL texts and the login message make five lines; the three calls before this add none.
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(lines[size_t(i)].first, 2);
      EXPECT_EQ(lines[size_t(i)].second, sql);
    }
    EXPECT_EQ(lines[4].second, "Unable to login to that database.");
  }
  // The error log also traces the line while request tracing is on.
  {
    LogRecorder log;
    // Tracing is switched on for this one call only. The ordinary log line comes first and the
    // traced copy second, told apart by the 3 in its first member.
    ProtoRequest::traceRequests(1);
    kernelErrorCallback(six, 6);
    ProtoRequest::traceRequests(0);
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first, 3);
    EXPECT_EQ(lines[1].second, sql);
  }
  // The settings object is shared by the tests of this process, so SQL logging is switched off
  // again for those that follow.
  props.setLogSQL(0);
}

}  // namespace
