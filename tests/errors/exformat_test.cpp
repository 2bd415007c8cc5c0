// The client and log renderings of exceptions under the settings' switches, as exact strings.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "vrnk/ehdefs.h"
#include "vrnk/exceptions.h"
#include "vrnk/global.h"
#include "vrnk/props.h"

namespace {

// The fourteen switches the renderings read, with their setters and getters.
struct Switch {
  // Member pointers let one loop handle all the switches; they are called as (props.*s.set)(1).
  void (CProps::*set)(int);
  int (CProps::*get)() const;
};
// The position in this table ties a switch to its saved value in the fixture, so the order must
// not change between SetUp and TearDown.
const Switch kSwitches[] = {
    {&CProps::setClntProdHeader, &CProps::getClntProdHeader}, {&CProps::setClntError, &CProps::getClntError},
    {&CProps::setClntMessage, &CProps::getClntMessage},       {&CProps::setClntSuggestion, &CProps::getClntSuggestion},
    {&CProps::setClntSQLState, &CProps::getClntSQLState},     {&CProps::setClntDBMSError, &CProps::getClntDBMSError},
    {&CProps::setClntDBMSMessage, &CProps::getClntDBMSMessage}, {&CProps::setSrvrProdHeader, &CProps::getSrvrProdHeader},
    {&CProps::setSrvrError, &CProps::getSrvrError},           {&CProps::setSrvrMessage, &CProps::getSrvrMessage},
    {&CProps::setSrvrSuggestion, &CProps::getSrvrSuggestion}, {&CProps::setSrvrSQLState, &CProps::getSrvrSQLState},
    {&CProps::setSrvrDBMSError, &CProps::getSrvrDBMSError},   {&CProps::setSrvrDBMSMessage, &CProps::getSrvrDBMSMessage},
};

// The settings object is reached through CGlobal and outlives a single test, so the fixture saves
// every switch, turns it on, and puts the old value back afterwards.
class ExFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    props_ = CGlobal::getPropsObj();
    // If this fails, saved_ is still empty. TearDown runs all the same, but its loop then has no
    // rounds and never touches the null pointer.
    ASSERT_NE(nullptr, props_);
    for (const Switch& s : kSwitches) {
      // The old value has to be read before the switch is set to 1, or TearDown would restore 1
      // everywhere.
      saved_.push_back((props_->*s.get)());
      (props_->*s.set)(1);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) (props_->*kSwitches[i].set)(saved_[i]);
  }
  CProps* props_ = nullptr;
  std::vector<int> saved_;
};

std::string str(const CKZLString& s) { return std::string(static_cast<const char*>(s), size_t(s.GetLength())); }

// Headers come from the library's constants, so the expected strings below spell out only labels,
// separators and line breaks.
const std::string kProt = str(EH_PROTOCOL_HEADER);
const std::string kStmt = str(EH_STATEMENT_HEADER);

// The errors the table renders. Texts are set where the catalog's own would make the table hard
// to read; prefix, code and header are the classes' own.
std::unique_ptr<CXObject> protocol(const char* message = "Bad type.", const char* suggestion = "") {
  // The suggestion is overwritten even when the argument is empty, so a catalog suggestion cannot
  // slip into rows that expect none.
  auto e = std::make_unique<CXProtocol>("2502");
  e->setMessage(message);
  e->setSuggestion(suggestion);
  return e;
}

std::unique_ptr<CXObject> statement(const char* state, int32_t native, const char* nativeMessage) {
  // Uses the form with an explicit code, so the error reads STMT7501 and not the general SQL9999.
  // An empty state or a native code of 0 stands for a detail that is absent.
  auto e = std::make_unique<CXStatement>("7501", state, native, nativeMessage);
  e->setMessage("No table.");
  e->setSuggestion("See the manual.");
  return e;
}

}  // namespace

TEST_F(ExFormatTest, RenderingsUnderTheSwitches) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CXObject>()> make;
    // Runs after all switches were set to 1, so a row states only how it differs from that.
    std::function<void(CProps&)> switches;
    std::string client;
    std::string log;
  };
  const auto none = [](CProps&) {};
  // Shared by two rows. The second changes client switches only, so its log text has to be the
  // same as with everything on.
  const std::string sqlLog = "Error: STMT7501\n    Message: " + kStmt +
                             "No table.\n    DBMS SQL state: 42S02 DBMS error code: 1146\n"
                             "    DBMS message: no such table\n    Suggestion: See the manual.";
  // Each piece brings its own leading separator: a space for the client, a new line with four
  // spaces for the log. With the error piece off, the text therefore starts with that separator.
  // Only the value 1 turns a piece on; a message switch of 2 takes the header away as well, and a
  // header switch of 2 takes the message away. A piece with nothing to show leaves no label
  // behind.
  const Case cases[] = {
      {"all on, no DBMS message or suggestion", [] { return protocol(); }, none,
       "Error: PROT2502 Message: " + kProt + "Bad type.", "Error: PROT2502\n    Message: " + kProt + "Bad type."},
      {"suggestion", [] { return protocol("Bad type.", "Try text."); }, none,
       "Error: PROT2502 Message: " + kProt + "Bad type. Suggestion: Try text.",
       "Error: PROT2502\n    Message: " + kProt + "Bad type.\n    Suggestion: Try text."},
      {"error piece off", [] { return protocol(); },
       [](CProps& p) { p.setClntError(0); p.setSrvrError(0); },
       " Message: " + kProt + "Bad type.", "\n    Message: " + kProt + "Bad type."},
      {"message alone, empty message", [] { return protocol(""); },
       [](CProps& p) { p.setClntProdHeader(0); p.setSrvrProdHeader(0); }, "Error: PROT2502", "Error: PROT2502"},
      {"message alone", [] { return protocol(); },
       [](CProps& p) { p.setClntProdHeader(0); p.setSrvrProdHeader(0); },
       "Error: PROT2502 Message: Bad type.", "Error: PROT2502\n    Message: Bad type."},
      {"header alone", [] { return protocol(); },
       [](CProps& p) { p.setClntMessage(0); p.setSrvrMessage(0); },
       "Error: PROT2502 Message: " + kProt, "Error: PROT2502\n    Message: " + kProt},
      {"header and message off", [] { return protocol(); },
       [](CProps& p) { p.setClntMessage(0); p.setClntProdHeader(0); p.setSrvrMessage(0); p.setSrvrProdHeader(0); },
       "Error: PROT2502", "Error: PROT2502"},
      {"switches holding 2 are off", [] { return protocol("Bad type.", "Try text."); },
       [](CProps& p) { p.setClntError(2); p.setClntSuggestion(2); p.setSrvrMessage(2); },
       " Message: " + kProt + "Bad type.", "Error: PROT2502\n    Suggestion: Try text."},
      {"a header switch holding 2 removes the message", [] { return protocol(); },
       [](CProps& p) { p.setClntProdHeader(2); p.setSrvrProdHeader(2); }, "Error: PROT2502", "Error: PROT2502"},
      {"SQL details, all on", [] { return statement("42S02", 1146, "no such table"); }, none,
       "Error: STMT7501 Message: " + kStmt + "No table. DBMS message: no such table Suggestion: See the manual.",
       sqlLog},
      {"client switches for state and code are not read", [] { return statement("42S02", 1146, "no such table"); },
       [](CProps& p) { p.setClntSQLState(1); p.setClntDBMSError(1); p.setClntDBMSMessage(0); },
       "Error: STMT7501 Message: " + kStmt + "No table. Suggestion: See the manual.", sqlLog},
      {"empty state: the code starts a line", [] { return statement("", 42, ""); }, none,
       "Error: STMT7501 Message: " + kStmt + "No table. Suggestion: See the manual.",
       "Error: STMT7501\n    Message: " + kStmt + "No table.\n    DBMS error code: 42\n    Suggestion: See the manual."},
      {"state off: the code starts a line", [] { return statement("42S02", 1146, ""); },
       [](CProps& p) { p.setSrvrSQLState(0); p.setSrvrSuggestion(0); },
       "Error: STMT7501 Message: " + kStmt + "No table. Suggestion: See the manual.",
       "Error: STMT7501\n    Message: " + kStmt + "No table.\n    DBMS error code: 1146"},
      {"native code 0 never prints", [] { return statement("42S02", 0, ""); }, none,
       "Error: STMT7501 Message: " + kStmt + "No table. Suggestion: See the manual.",
       "Error: STMT7501\n    Message: " + kStmt + "No table.\n    DBMS SQL state: 42S02\n    Suggestion: See the manual."},
      {"negative native code", [] { return statement("HY000", -803, "duplicate"); },
       [](CProps& p) { p.setSrvrSuggestion(0); p.setSrvrMessage(0); p.setSrvrProdHeader(0); },
       "Error: STMT7501 Message: " + kStmt + "No table. DBMS message: duplicate Suggestion: See the manual.",
       "Error: STMT7501\n    DBMS SQL state: HY000 DBMS error code: -803\n    DBMS message: duplicate"},
      {"DBMS switches off", [] { return statement("42S02", 1146, "no such table"); },
       [](CProps& p) { p.setSrvrSQLState(0); p.setSrvrDBMSError(0); p.setSrvrDBMSMessage(0); },
       "Error: STMT7501 Message: " + kStmt + "No table. DBMS message: no such table Suggestion: See the manual.",
       "Error: STMT7501\n    Message: " + kStmt + "No table.\n    Suggestion: See the manual."},
      {"code missing from the catalog", [] {
         // The catalog has no row for 2999, so prefix and code are empty and the "Error:" piece
         // disappears although its switch is on. The header still belongs to the class, and the
         // appended detail follows it directly.
         auto e = std::make_unique<CXProtocol>("2999");
         e->appendMessage(CKZLString(" detail"));
         return std::unique_ptr<CXObject>(std::move(e));
       }, none, " Message: " + kProt + " detail", "\n    Message: " + kProt + " detail"},
      {"texts holding %", [] { return protocol("100% %s %n %d", "50%"); }, none,
       "Error: PROT2502 Message: " + kProt + "100% %s %n %d Suggestion: 50%",
       "Error: PROT2502\n    Message: " + kProt + "100% %s %n %d\n    Suggestion: 50%"},
  };
  CProps& props = *props_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resets every switch before each row; otherwise the changes of one row would carry over into
    // the next.
    for (const Switch& s : kSwitches) (props.*s.set)(1);
    c.switches(props);
    std::unique_ptr<CXObject> e = c.make();
    // Both renderings are taken from the same object, so building the client text must leave the
    // stored texts unchanged for the log.
    EXPECT_EQ(c.client, str(e->getClientFormattedMessage()));
    EXPECT_EQ(c.log, str(e->getLogFormattedMessage()));
  }
}

TEST_F(ExFormatTest, ApplicationErrorsNeverShowDBMSPieces) {
  // All switches are on here, including those for state, code and DBMS message, yet the log goes
  // straight from message to suggestion.
  CXVerification e("5501");
  e.setSuggestion("Check.");
  EXPECT_EQ("Error: VERF5501\n    Message: " + str(EH_VERIFICATION_HEADER) + str(e.getMessage()) +
                "\n    Suggestion: Check.",
            str(e.getLogFormattedMessage()));
  // Has neither code nor message, so the error piece is dropped, but the header alone is enough to
  // produce a "Message:" piece.
  CXObject plain;
  EXPECT_EQ(" Message: " + str(EH_GENERAL_HEADER), str(plain.getClientFormattedMessage()));
}

TEST_F(ExFormatTest, HalvesTakeTheirSwitchesAsGiven) {
  std::unique_ptr<CXObject> e = statement("42S02", 7, "native");
  // The arguments are header, error, message and layout. Any nonzero layout such as 5 selects the
  // log's line breaks, unlike the switches, where only 1 means on.
  EXPECT_EQ("Error: STMT7501\n    Message: " + kStmt + "No table.", str(e->getFormattedMessagePrefix(1, 1, 1, 5)));
  EXPECT_EQ(" Message: No table.", str(e->getFormattedMessagePrefix(0, 0, 1, 0)));
  // A header value of -1 is neither 0 nor 1, so it suppresses the message although that switch is
  // 1; with the error piece off too, nothing is left.
  EXPECT_EQ("", str(e->getFormattedMessagePrefix(-1, 0, 1, 0)));
  // Here the order is DBMS message, suggestion, layout. The fixture's settings play no part: the
  // next call leaves out the DBMS message although its setting is on.
  EXPECT_EQ(" DBMS message: native Suggestion: See the manual.", str(e->getFormattedMessageSuffix(1, 1, 0)));
  EXPECT_EQ("\n    Suggestion: See the manual.", str(e->getFormattedMessageSuffix(0, 1, 1)));
}

namespace {
// The callback receives no context argument, so the captured line has to be passed to the test
// through a variable at namespace scope.
std::string lastLine;
void capture(eMSG_SEVERITY, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[CGlobal::kMessageBufferSize];
  // Expands the format once, as a real log sink would. vsnprintf cuts off text that does not fit
  // and still terminates the buffer.
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  lastLine = buffer;
}
}  // namespace

TEST_F(ExFormatTest, PercentSurvivesTheLog) {
  std::unique_ptr<CXObject> e = protocol("rate 100%s%n", "");
  const CKZLString text = e->getLogFormattedMessage();
  CGlobal::setMessageCallback(capture);
  // The rendered text is passed as an argument and never as the format. Used as a format, its "%s"
  // and "%n" would make the formatter fetch arguments that were not passed. The precision limits
  // the text to 1024 bytes, far more than this line needs.
  CGlobal::messageLog(MSG_REQUEST_ERROR, "%.1024s", static_cast<const char*>(text));
  // Removes the callback before the check, so later log calls no longer reach capture() and
  // overwrite lastLine.
  CGlobal::setMessageCallback(nullptr);
  EXPECT_EQ("Error: PROT2502\n    Message: " + kProt + "rate 100%s%n", lastLine);
}
