// The driver and connection proxies. A client creates the driver by name ("VOKTADriver") and
// connects through it; the connection proxy owns the kernel connection it opened and hands out
// statement proxies, which depend on it: deleting the connection proxy deletes the connection, and
// its statements, their result sets and streams answer CXVerification "5501" from then on.
#pragma once

#include "vrnk/kernel.h"
#include "webproxy.h"

class VRNK_EXPORT ProxyJDBCDriver : public WebProxy {
 public:
  ProxyJDBCDriver() = default;
  // 0 connect (engine or connect string, server, database, user, password), 1 and 2 constants.
  int invoke(int method, WebArgs& args) override;

 private:
  void connect(WebArgs& args);
};

class VRNK_EXPORT ProxyJDBCConnection : public WebProxy {
 public:
  // Takes the connection over.
  explicit ProxyJDBCConnection(CJDBCConnection* connection);
  // Deletes the connection.
  ~ProxyJDBCConnection() override;
  // Methods 0-18.
  int invoke(int method, WebArgs& args) override;

 private:
  CJDBCConnection* m_connection;  // owned
};

// The maker the factory uses for "VOKTADriver".
WebProxy* makeJDBCDriver(int option, WebArgs& args);
