// The JDBC connection: constructing it finds the data source that names the engine and database,
// checks the login against the data source's salted hash, and opens the database through the
// engine. The connection owns its statements. Data-source names resolve through CKZLDSNObj.
#include <crypt.h>
#include <strings.h>

#include <cctype>
#include <cstring>

#include "jdbcescapes.h"
#include "jdbcimpl.h"
#include "sessionimpl.h"
#include "vrnk/dbinfo.h"

using vrnk::krnl::ConnectionCore;
using vrnk::krnl::DataSource;

namespace {

// Appends the detail straight to the message of "7001", so callers start it with a space. The
// constructor's own refusals all end here; a failed open raises the engine's error instead.
[[noreturn]] void refuseConnection(const std::string& detail) {
  CXConnection error{CKZLString("7001")};
  error.appendMessage(CKZLString(detail.c_str()));
  throw error;
}

// Whether a password matches a crypt(3) hash; compares the whole hash in constant time.
bool passwordMatches(const char* password, const std::string& hash) {
  struct crypt_data data;
  std::memset(&data, 0, sizeof data);
  // The stored hash doubles as the setting: it carries the method and the salt, so the same
  // password gives the same whole string again.
  const char* out = crypt_r(password, hash.c_str(), &data);
  // crypt_r reports failure with null or a string starting with "*", which must not count as a
  // match. The length test also keeps the loop below inside `out`.
  bool same = out && out[0] != '*' && std::strlen(out) == hash.size();
  // Differences are gathered with OR, so the loop runs to the end wherever the first one lies.
  unsigned char diff = 0;
  if (same)
    for (size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(out[i] ^ hash[i]);
  std::memset(&data, 0, sizeof data);
  return same && diff == 0;
}

// Whether a data source lets this user in: it is open to anyone, or the user is its user and the
// password matches its hash.
bool admits(const DataSource& s, const char* user, const char* password) {
  if (s.open) return true;
  const bool userMatches = std::strcmp(user, s.user.c_str()) == 0;
  // The hash is worked out even for a wrong user name, so both kinds of refusal cost the same
  // work. User names compare with case.
  const bool passwordOk = passwordMatches(password, s.passwordHash);
  return userMatches && passwordOk;
}

}  // namespace

namespace vrnk::krnl {

// The engine is null until the constructor has opened the database, so it is tested before it is
// asked.
void ConnectionCore::checkOpen() const {
  if (closed || !engine || engine->isClosed()) throw CXConnection(CKZLString("7002"));
}

// Begins lazily: after a commit or rollback the next call opens a new transaction. With
// auto-commit off the engine is used unchecked, so the connection must already be known to be
// open.
void ConnectionCore::beginIfNeeded() {
  if (!autoCommit && !engine->inTransaction()) engine->begin();
}

void ConnectionCore::reportSQL(const char* sql) const {
  if (!session) return;
  // The callback word is the address of the text, not a copy; it holds only as long as the
  // caller's text does.
  const intptr_t words[1] = {reinterpret_cast<intptr_t>(sql)};
  session->callBack(KZL_CB_SQL_TEXT, words, 1);
}

void ConnectionCore::reportSQL(const EngineStatement& statement) const {
  if (!session) return;
  // The engine's own copy of the text when it keeps one.
  if (const char* kept = statement.sqlText()) return reportSQL(kept);
  // The temporary string lives until the call returns, which covers the callback.
  reportSQL(statement.sql().c_str());
}

void ConnectionCore::reportError(const CXObject& error) const {
  if (!session) return;
  // Kept in a local because the third callback word points into it.
  const CKZLString text = error.getLogFormattedMessage();
  const intptr_t words[6] = {0, 0, reinterpret_cast<intptr_t>(static_cast<const char*>(text)), 0, 0, 0};
  session->callBack(KZL_CB_ENGINE_ERROR, words, 6);
}

}  // namespace vrnk::krnl

CJDBCConnection::CJDBCConnection(CKZLServerSession* session, const CKZLString& engine, const CKZLString& server,
                                 const CKZLString& database, const CKZLString& user, const CKZLString& password,
                                 unsigned char open)
    : m_core(std::make_shared<Core>()) {
  if (!session || !session->isOpen() || !session->impl()) refuseConnection(" The kernel session is not open");
  const CKZLServerSession::Impl& state = *session->impl();
  // The data sources that name this engine and database; the first that lets the user in is
  // the one opened.
  const DataSource* named = nullptr;
  // `named` is the first data source that fits, `source` the one that also admits the login.
  // Keeping both tells an unknown database from a refused login. If two sections name demo.db, one
  // for alice and one for bob, bob fails the first, passes the second and gets that one.
  const DataSource* source = nullptr;
  for (const DataSource& s : state.sources) {
    // The engine name ignores case, but the database must match exactly as written in the data
    // source.
    if (strcasecmp(s.engine.c_str(), engine) != 0 || s.database != static_cast<const char*>(database)) continue;
    if (!named) named = &s;
    if (admits(s, user, password)) {
      source = &s;
      break;
    }
  }
  if (!named) {
    // Only files that a data source names are ever opened.
    refuseConnection(std::string(" Database: ") + static_cast<const char*>(database) +
                     " (no data source of engine " + static_cast<const char*>(engine) + " names it)");
  }
  if (!source) {
    // The session hears of the failed login before the exception leaves the constructor.
    const intptr_t words[5] = {0, 0, 0, 0, 0};
    session->callBack(KZL_CB_LOGIN_FAILED, words, 5);
    refuseConnection(" Data source: " + named->name + " (login refused)");
  }
  vrnk::krnl::Engine* found = vrnk::krnl::findEngine(source->engine);
  if (!found) refuseConnection(" Data source: " + source->name + " (engine not available)");
  // The session must be set before connect, since reportError does nothing without it.
  m_core->session = session;
  m_core->source = *source;
  // The core lives as long as the connection, so its copy drops the hash; connect below still gets
  // the full data source.
  m_core->source.passwordHash.clear();
  m_core->user = static_cast<const char*>(user);
  try {
    m_core->engine = found->connect(*source, state.workingDir);
  } catch (CXObject& error) {
    m_core->reportError(error);
    throw;
  }
}

CJDBCConnection::~CJDBCConnection() {
  // Copies of the connection share the core; only the last one to go tears it down.
  if (m_core.use_count() != 1) return;
  std::vector<CJDBCStatement*> statements;
  // The list is moved out first, so the loop walks its own vector whatever the deletes do to the
  // core's.
  statements.swap(m_core->statements);
  for (CJDBCStatement* s : statements) {
    // A copy of the statement that outlives it knows the connection is gone.
    static_cast<CJDBCStatement::Impl*>(s->getRequestHandle())->core = nullptr;
    delete s;
  }
  // This list holds the same pointers without owning them, so it is emptied, not deleted from.
  m_statements.RemoveAll();
  // Closed last, after the statements that ran on it have been deleted.
  if (m_core->engine) m_core->engine->close();
}

namespace {
template <class S>
S* adopt(CJDBCConnection::Core& core, CKZLPtrList& list, S* statement) {
  // Once on the core's list, the statement belongs to the core, and the connection's destructor
  // deletes it.
  if (!statement) throw CXMemory(CKZLString("1502"));
  core.statements.push_back(statement);
  list.AddTail(statement);
  return statement;
}
}  // namespace

CJDBCStatement* CJDBCConnection::createStatement() {
  m_core->checkOpen();
  auto impl = std::make_shared<CJDBCStatement::Impl>();
  // A plain pointer that keeps nothing alive; the connection's destructor sets it to null before
  // the core goes.
  impl->core = m_core.get();
  return adopt(*m_core, m_statements, new CJDBCStatement(impl));
}

CJDBCPreparedStatement* CJDBCConnection::prepareStatement(const CKZLString& sql) {
  assertSQL(sql);
  m_core->checkOpen();
  auto impl = std::make_shared<CJDBCStatement::Impl>();
  impl->core = m_core.get();
  impl->prepared = true;
  try {
    // The length is passed along, so the text is not cut at an embedded zero byte.
    impl->engine = m_core->engine->prepare(vrnk::krnl::translateEscapes(std::string(sql, size_t(sql.GetLength()))));
  } catch (CXObject& error) {
    m_core->reportError(error);
    throw;
  }
  impl->parameterCount = impl->engine->parameterCount();
  // One slot per parameter, null meaning not set yet.
  impl->parameters.assign(size_t(impl->parameterCount), nullptr);
  CJDBCPreparedStatement* s = adopt(*m_core, m_statements, new CJDBCPreparedStatement(impl));
  // The statement keeps the client's text with its escapes; only the engine gets the translated
  // one.
  s->setSQL(sql);
  return s;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The query of a call escape: "{? = call f(args)}" or "{call f(args)}" runs as "SELECT f(args)".
// False for any other text.
bool callQuery(const std::string& text, std::string& query, bool& hasResult) {
  // [b, e) is the part still to be read. "{? = call f(1)}" loses its braces, then "? =" (hasResult
  // becomes true), then "call", leaving "f(1)" and the query "SELECT f(1)".
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  if (e - b < 2 || text[b] != '{' || text[e - 1] != '}') return false;
  ++b, --e;
  while (b < e && blank(text[b])) ++b;
  hasResult = false;
  if (b < e && text[b] == '?') {
    ++b;
    while (b < e && blank(text[b])) ++b;
    if (b >= e || text[b] != '=') return false;
    ++b;
    while (b < e && blank(text[b])) ++b;
    hasResult = true;
  }
  // Needs "call" and a blank, five characters; the size test comes first so that text[b + 4] stays
  // inside the part.
  if (e - b < 5 || strncasecmp(text.c_str() + b, "call", 4) != 0 || !blank(text[b + 4])) return false;
  b += 4;
  while (b < e && blank(text[b])) ++b;
  std::string call = text.substr(b, e - b);
  while (!call.empty() && blank(call.back())) call.pop_back();
  // The call is not passed through translateEscapes, so one with braces in its arguments is
  // refused.
  if (call.empty() || call.find_first_of("{}") != std::string::npos) return false;
  // The function name: a plain identifier.
  size_t n = 0;
  while (n < call.size() && (std::isalnum(static_cast<unsigned char>(call[n])) || call[n] == '_')) ++n;
  if (n == 0 || std::isdigit(static_cast<unsigned char>(call[0]))) return false;
  size_t rest = n;
  while (rest < call.size() && blank(call[rest])) ++rest;
  // A bare name gets an empty argument list: "{call f}" runs as "SELECT f()".
  if (rest == call.size()) call += "()";
  else if (call[rest] != '(' || call.back() != ')') return false;
  query = "SELECT " + call;
  return true;
}

}  // namespace

CJDBCCallableStatement* CJDBCConnection::prepareCall(const CKZLString& sql) {
  assertSQL(sql);
  m_core->checkOpen();
  std::string query;
  bool hasResult = false;
  if (!callQuery(std::string(sql, size_t(sql.GetLength())), query, hasResult)) {
    CXStatement error{CKZLString("7512")};
    error.appendMessage(CKZLString(" Only {call f(...)} and {? = call f(...)} are supported"));
    throw error;
  }
  auto impl = std::make_shared<CJDBCStatement::Impl>();
  impl->core = m_core.get();
  impl->prepared = true;
  impl->callable = true;
  impl->hasResult = hasResult;
  try {
    impl->engine = m_core->engine->prepare(query);
  } catch (CXObject& error) {
    m_core->reportError(error);
    throw;
  }
  // The result counts as the client's parameter 1 but is unknown to the engine. "{? = call f(?,
  // ?)}" has 2 engine parameters and 3 here, the arguments being 2 and 3.
  impl->parameterCount = impl->engine->parameterCount() + (hasResult ? 1 : 0);
  impl->parameters.assign(size_t(impl->parameterCount), nullptr);
  CJDBCCallableStatement* s = adopt(*m_core, m_statements, new CJDBCCallableStatement(impl));
  s->setSQL(sql);
  return s;
}

unsigned char CJDBCConnection::isClosed() { return m_core->closed || !m_core->engine || m_core->engine->isClosed(); }

CKZLString CJDBCConnection::nativeSQL(const CKZLString& sql) {
  m_core->checkOpen();
  assertSQL(sql);
  // The same translation prepareStatement uses; a call escape comes back as it was.
  const std::string plain = vrnk::krnl::translateEscapes(std::string(sql, size_t(sql.GetLength())));
  return CKZLString(plain.c_str(), int(plain.size()));
}

void CJDBCConnection::setAutoCommit(unsigned char autoCommit) {
  m_core->checkOpen();
  // Turning auto-commit back on commits the open transaction.
  if (autoCommit && !m_core->autoCommit) m_core->engine->commit();
  // Set after the commit, so a commit that raises leaves auto-commit off. Turning it off begins
  // nothing yet; beginIfNeeded does that.
  m_core->autoCommit = autoCommit != 0;
}

unsigned char CJDBCConnection::getAutoCommit() {
  m_core->checkOpen();
  return m_core->autoCommit ? 1 : 0;
}

void CJDBCConnection::commit() {
  m_core->checkOpen();
  m_core->engine->commit();
}

void CJDBCConnection::rollback() {
  m_core->checkOpen();
  m_core->engine->rollback();
}

// A second call does nothing. Statements are closed but not deleted, so pointers to them stay
// valid until the connection is destroyed.
void CJDBCConnection::close() {
  if (m_core->closed) return;
  for (CJDBCStatement* s : m_core->statements) {
    // An error from one statement must not keep the others, or the engine, from being closed.
    try {
      s->close();
    } catch (CXObject&) {
    }
  }
  if (m_core->engine) m_core->engine->close();
  m_core->closed = true;
}

void CJDBCConnection::setReadOnly(unsigned char readOnly) {
  m_core->checkOpen();
  // The engine goes first: if it raises, isReadOnly still gives the old mode.
  m_core->engine->setReadOnly(readOnly != 0);
  m_core->readOnly = readOnly != 0;
}

unsigned char CJDBCConnection::isReadOnly() {
  m_core->checkOpen();
  return m_core->readOnly ? 1 : 0;
}

void CJDBCConnection::setCatalog(const CKZLString& catalog) {
  m_core->checkOpen();
  // There is one catalog, so an empty name or "main" in any case is accepted and nothing is
  // stored.
  if (!catalog.IsEmpty() && strcasecmp(catalog, "main") != 0) {
    CXInvalidArg error{CKZLString("4505")};
    error.appendMessage(CKZLString(" Catalog: ") + catalog);
    throw error;
  }
}

CKZLString CJDBCConnection::getCatalog() {
  m_core->checkOpen();
  return CKZLString("main");
}

CJDBCDatabaseMetaData* CJDBCConnection::getMetaData() {
  m_core->checkOpen();
  // Made once and owned by the core, so copies of the connection share it and callers must not
  // delete it.
  if (!m_core->metaData) m_core->metaData = m_core->engine->metaData(m_core->user);
  return m_core->metaData.get();
}

void CJDBCConnection::setTransactionIsolation(ETransactionLevel level) {
  m_core->checkOpen();
  // The four levels are accepted alike, neither stored nor passed on; getTransactionIsolation
  // answers serializable whichever was set.
  switch (level) {
    case TRANSACTION_READ_UNCOMMITTED:
    case TRANSACTION_READ_COMMITTED:
    case TRANSACTION_REPEATABLE_READ:
    case TRANSACTION_SERIALIZABLE: return;
    default: {
      CXInvalidArg error{CKZLString("4502")};
      error.appendMessage(CKZLString(" Transaction isolation: ") + CKZLString(std::to_string(int(level)).c_str()));
      throw error;
    }
  }
}

int16_t CJDBCConnection::getTransactionIsolation() {
  m_core->checkOpen();
  return TRANSACTION_SERIALIZABLE;
}

CXObject* CJDBCConnection::getWarnings() {
  m_core->checkOpen();
  return nullptr;
}

void CJDBCConnection::clearWarnings() { m_core->checkOpen(); }

unsigned char CJDBCConnection::IsSeparateSQLReqdForBLOB() const {
  // Answers 0 without a database info object.
  return m_pDBInfo ? m_pDBInfo->IsSeparateSQLReqdForBLOB() : 0;
}

// ---------------------------------------------------------------------------------------------

CKZLDSNObj::CKZLDSNObj(CKZLServerSession* session) : m_pSession(session) {}
CKZLDSNObj::~CKZLDSNObj() = default;

void CKZLDSNObj::resolveDSN(const CKZLString& name, CKZLString& engine, CKZLString& server, CKZLString& database,
                            CKZLString& user, CKZLString& password) {
  if (m_pSession && m_pSession->impl()) {
    for (const DataSource& s : m_pSession->impl()->sources) {
      // The data-source file refuses names that differ only in case, so the first match is the
      // only one.
      if (strcasecmp(s.name.c_str(), name) != 0) continue;
      engine = s.engine.c_str();
      server = s.server.c_str();
      database = s.database.c_str();
      user = s.user.c_str();
      // Only a hash of the password is kept, and it never leaves the kernel.
      password = "";
      return;
    }
  }
  // Reached without a session as well as for an unknown name; the output strings are then
  // untouched.
  CXConnection error{CKZLString("7001")};
  error.appendMessage(CKZLString(" Data source: ") + name);
  throw error;
}
