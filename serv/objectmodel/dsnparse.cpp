// Connect strings: full paths split into their tokens, data-source names resolved by the kernel.
#include "dsnparse.h"

#include <cstring>

#include "vrnk/exceptions.h"

namespace {

[[noreturn]] void badConnectString() { throw CXInvalidArg("4514"); }

}  // namespace

void DSNParse::getDBConnectionInfo(const unsigned char* connectString, CKZLString& engine,
                                   CKZLString& server, CKZLString& database, CKZLString& user,
                                   CKZLString& password) {
  const char* text = reinterpret_cast<const char*>(connectString);
  if (!text || !*text) badConnectString();
  const char* rest = *text == '/' ? text + 1 : text;
  if (std::strchr(rest, '/')) {
    parseFullConnectString(text, engine, server, database);
    return;
  }
  resolveDataSource(rest, engine, server, database, user, password);
}

void DSNParse::getDBConnectionInfo(const unsigned char* connectString, CKZLString& engine,
                                   CKZLString& server, CKZLString& database) {
  CKZLString user, password;
  getDBConnectionInfo(connectString, engine, server, database, user, password);
}

void DSNParse::parseFullConnectString(const char* text, CKZLString& engine, CKZLString& server,
                                      CKZLString& database) {
  if (*text == '/') ++text;
  CKZLString* targets[3] = {&engine, &server, &database};
  int tokens = 0;
  const char* next = text;
  while (next && tokens < 3) {
    next = getDBConnToken(next, *targets[tokens]);
    ++tokens;
  }
  if (tokens < 2) badConnectString();
  if (tokens == 2) database = server;
}

const char* DSNParse::getDBConnToken(const char* text, CKZLString& token) {
  const char* slash = std::strchr(text, '/');
  if (!slash) {
    token = text;
    return nullptr;
  }
  token = CKZLString(text, int(slash - text));
  return slash + 1;
}

void DSNParse::resolveDataSource(const char* name, CKZLString&, CKZLString&, CKZLString&,
                                 CKZLString&, CKZLString&) {
  CXConnection error{CKZLString("7001")};
  CKZLString detail;
  detail.Format(" Data source: %.128s", name);
  error.appendMessage(detail);
  throw error;
}
