// Connecting, and the connection's methods, for remote clients.
#include "proxyconnection.h"

#include <memory>

#include "dsnparse.h"
#include "proxydbmetadata.h"
#include "proxystatement.h"
#include "vrnk/global.h"
#include "websession.h"

// Ignores the option and the arguments: the driver proxy keeps no state, and the connection
// parameters come later, with its method 0.
WebProxy* makeJDBCDriver(int, WebArgs&) { return new ProxyJDBCDriver(); }

// ---------------------------------------------------------------------------------------------
// ProxyJDBCDriver

int ProxyJDBCDriver::invoke(int method, WebArgs& args) {
  // The driver stands on no kernel object, so it has no pointer to give to dispatch() as the
  // connection proxy does. Its own try block turns a failed connect into an exception reply.
  try {
    switch (method) {
      case 0:
        connect(args);
        break;
      case 1:
        replyInt(1);
        break;
      case 2:
        replyInt(0);
        break;
      default:
        unknownMethod(method);
    }
  } catch (CXObject& e) {
    replyException(&e, 0);
  }
  // The result is 0 after a failure as well; the client learns the outcome from the reply alone.
  return 0;
}

void ProxyJDBCDriver::connect(WebArgs& args) {
  // Five is a minimum, since the arguments are read by position up to 4; further ones are ignored.
  if (args.GetSize() < 5) throw CXProtocol("2501");
  CKZLString engine(args.text(0)), server(args.text(1)), database(args.text(2));
  CKZLString user(args.text(3)), password(args.text(4));
  // With server and database both empty, the first argument is a whole connect string and is
  // parsed into the five parts. If only one is empty, say a database without a server, the five
  // texts are used as they came. The string is copied first because engine is itself handed to the
  // parser to be filled.
  if (server.IsEmpty() && database.IsEmpty()) {
    const CKZLString connectString(engine);
    DSNParse().getDBConnectionInfo(connectString, engine, server, database, user, password);
  }
  CKZLServerSession* session = WebSession::instance()->getServerSession();
  // Without a kernel session (it failed to open, or the server is stopping) nothing can connect.
  if (!session) throw CXConnection("7001");
  const unsigned char open = 1;
  auto connection = std::make_unique<CJDBCConnection>(session, engine, server, database, user,
                                                      password, open);
  // The connection belongs to the unique_ptr until release() passes it to the proxy, whose
  // destructor deletes it. The null parent makes the connection proxy depend on no other proxy,
  // while statements pass `this`.
  replyObject(new ProxyJDBCConnection(connection.release()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// ProxyJDBCConnection

namespace {

// CXProtocol "2501" unless exactly `count` arguments came.
void exactly(const WebArgs& args, int count) {
  if (args.GetSize() != count) throw CXProtocol("2501");
}

}  // namespace

ProxyJDBCConnection::ProxyJDBCConnection(CJDBCConnection* connection) : m_connection(connection) {}

ProxyJDBCConnection::~ProxyJDBCConnection() {
  // The dependents are told when the base is destroyed, right after this; none is called between.
  delete m_connection;
  m_connection = nullptr;
}

int ProxyJDBCConnection::invoke(int method, WebArgs& args) {
  return dispatch(m_connection, [&] {
    CJDBCConnection* c = m_connection;
    // Methods that take a parameter call exactly() before they read it or ask the kernel. The
    // others do not look at the argument count, so extra arguments are ignored there.
    switch (method) {
      case 0:
        replyObject(new ProxyJDBCStatement(c->createStatement()), this);
        break;
      case 1: {
        exactly(args, 1);
        const CKZLString sql(args.text(0));
        replyObject(new ProxyJDBCPreparedStatement(c->prepareStatement(sql)), this);
        break;
      }
      case 2: {
        exactly(args, 1);
        const CKZLString sql(args.text(0));
        replyObject(new ProxyJDBCCallableStatement(c->prepareCall(sql)), this);
        break;
      }
      case 3:
        exactly(args, 1);
        replyString(c->nativeSQL(CKZLString(args.text(0))));
        break;
      case 4:
        exactly(args, 1);
        c->setAutoCommit(args.byte(0));
        replyVoid();
        break;
      case 5:
        c->commit();
        replyVoid();
        break;
      case 6:
        c->rollback();
        replyVoid();
        break;
      case 7:
        // Closes the connection but keeps the object, which only the destructor deletes, so method
        // 8 can still ask it whether it is closed.
        c->close();
        replyVoid();
        break;
      case 8:
        replyBoolean(c->isClosed() ? 1 : 0);
        break;
      case 9:
        // The metadata object is the connection's: its proxy depends on this one.
        replyObject(new ProxyJDBCDatabaseMetaData(c->getMetaData()), this);
        break;
      case 10:
        exactly(args, 1);
        c->setReadOnly(args.byte(0));
        replyVoid();
        break;
      case 11:
        replyBoolean(c->isReadOnly() ? 1 : 0);
        break;
      case 12:
        exactly(args, 1);
        c->setCatalog(CKZLString(args.text(0)));
        replyVoid();
        break;
      case 13:
        replyString(c->getCatalog());
        break;
      case 14:
        exactly(args, 1);
        c->setTransactionIsolation(CJDBCConnection::ETransactionLevel(args.i32(0)));
        replyVoid();
        break;
      case 15:
        // Keeps the low 16 bits and widens them with their sign: 8 stays 8, and 0xFFFF goes out as
        // -1.
        replyInt(int32_t(int16_t(c->getTransactionIsolation())));
        break;
      case 16:
        // Warnings travel as an exception reply with 1 as the second argument, where a failed
        // driver call passes 0.
        if (const CXObject* warnings = c->getWarnings()) replyException(warnings, 1);
        break;
      case 17:
        c->clearWarnings();
        replyVoid();
        break;
      case 18:
        replyBoolean(c->getAutoCommit() ? 1 : 0);
        break;
      default:
        unknownMethod(method);
    }
  });
}
