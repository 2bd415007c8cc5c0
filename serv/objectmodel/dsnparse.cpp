// Connect strings: full paths split into their tokens, data-source names resolved by the kernel.
#include "dsnparse.h"

#include <cstring>

#include "vrnk/exceptions.h"
#include "vrnk/kzlstatement.h"
#include "websession.h"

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

void DSNParse::resolveDataSource(const char* name, CKZLString& engine, CKZLString& server,
                                 CKZLString& database, CKZLString& user, CKZLString& password) {
  CKZLServerSession* session = WebSession::instance()->getServerSession();
  if (!session) {
    CXConnection error{CKZLString("7001")};
    error.appendMessage(CKZLString(" No data sources: the kernel session is not open."));
    throw error;
  }
  CKZLString dsnUser, dsnPassword;
  CKZLDSNObj(session).resolveDSN(CKZLString(name), engine, server, database, dsnUser, dsnPassword);
  // A client that sends no login gets the data source's user; its password is never handed out
  // (the kernel keeps a hash only), so such a login passes only where the data source is open.
  if (user.IsEmpty() && password.IsEmpty()) {
    user = dsnUser;
    password = dsnPassword;
  }
}
