// DSNParse: reads the connect string a client opens a database with. It is either a full path of
// up to three "/"-separated tokens (engine, server, database; an optional "/" in front) or the
// name of a data source of the server's vrnkdsn.ini, which the kernel resolves.
#pragma once

#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

class VRNK_EXPORT DSNParse : public CKZLObject {
 public:
  DSNParse() = default;

  // Fills engine, server and database from the connect string. user and password are in-out:
  // a full path leaves them alone; a data-source name replaces them with the data source's user
  // (and no password: the kernel keeps only its hash) when both came empty, and keeps them as
  // given otherwise. A null or empty string raises CXInvalidArg "4514"; a name the kernel cannot
  // resolve raises its CXConnection "7001".
  void getDBConnectionInfo(const unsigned char* connectString, CKZLString& engine,
                           CKZLString& server, CKZLString& database, CKZLString& user,
                           CKZLString& password);
  // The same without a login.
  void getDBConnectionInfo(const unsigned char* connectString, CKZLString& engine,
                           CKZLString& server, CKZLString& database);

 private:
  void parseFullConnectString(const char* text, CKZLString& engine, CKZLString& server,
                              CKZLString& database);
  // Resolves a data-source name with the kernel (see the public member for the login).
  void resolveDataSource(const char* name, CKZLString& engine, CKZLString& server,
                         CKZLString& database, CKZLString& user, CKZLString& password);
  // Copies the text up to the next "/" into token; returns the text after that "/", or null when
  // there is none (the token then holds the rest).
  const char* getDBConnToken(const char* text, CKZLString& token);
};
