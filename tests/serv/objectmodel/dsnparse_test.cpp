// Connect strings: the full-path table and the refusals.
#include "objectmodel/dsnparse.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

// Feeds connect strings to getDBConnectionInfo and checks the strings it fills or the key it
// raises. A path is cut at its slashes after an optional leading one; a missing third token is
// filled from the second, so e/s gives the database s, while an empty token stays empty, as in
// e//d.
const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

struct PathCase {
  const char* text;
  const char* engine;
  const char* server;
  const char* database;
};

TEST(DSNParse, FullPathsGiveEngineServerDatabase) {
  const PathCase cases[] = {
      {"e/s/d", "e", "s", "d"},
      {"/e/s/d", "e", "s", "d"},
      {"e/s", "e", "s", "s"},          // two tokens: the server names the database too
      {"/e/s", "e", "s", "s"},
      {"e/s/d/x", "e", "s", "d"},      // text after the third "/" is ignored
      {"e/s/d/x/y", "e", "s", "d"},
      {"e/", "e", "", ""},
      {"e//d", "e", "", "d"},
      {"sqlite/local/data/demo.db", "sqlite", "local", "data"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.text);
    DSNParse parse;
    // Old values are put in first, so that a part left unset shows up: e/ must overwrite server
    // and database with empty strings.
    CKZLString engine("old"), server("old"), database("old");
    CKZLString user("u"), password("p");
    parse.getDBConnectionInfo(u(c.text), engine, server, database, user, password);
    EXPECT_STREQ(engine, c.engine);
    EXPECT_STREQ(server, c.server);
    EXPECT_STREQ(database, c.database);
    // A full path never touches the login.
    EXPECT_STREQ(user, "u");
    EXPECT_STREQ(password, "p");
  }
}

TEST(DSNParse, EmptyAndNullStringsAreRefused) {
  DSNParse parse;
  CKZLString e, s, d, user, password;
  EXPECT_EQ(raisedKey([&] { parse.getDBConnectionInfo(nullptr, e, s, d, user, password); }),
            "INVA4514");
  EXPECT_EQ(raisedKey([&] { parse.getDBConnectionInfo(u(""), e, s, d, user, password); }),
            "INVA4514");
  // The overload without a login refuses an empty string with the same key.
  EXPECT_EQ(raisedKey([&] { parse.getDBConnectionInfo(u(""), e, s, d); }), "INVA4514");
}

}  // namespace
