// The statement proxies: ProxyJDBCStatement (methods 0-17), ProxyJDBCPreparedStatement (18-39)
// and ProxyJDBCCallableStatement (40-56). Each level answers its own numbers and hands the rest,
// as received, to the level below; the plain statement answers an unknown number with CXProtocol
// "2503". None owns its statement, which is its connection's: each depends on the connection's
// proxy, and so do the result sets and parameter streams they hand out.
#pragma once

#include <cstdint>

#include "vrnk/kernel.h"
#include "webproxy.h"

class VRNK_EXPORT ProxyJDBCStatement : public WebProxy {
 public:
  explicit ProxyJDBCStatement(CJDBCStatement* statement);
  int invoke(int method, WebArgs& args) override;

  // The statement served; null once its connection is gone.
  CJDBCStatement* getStatement() const { return m_statement; }

 protected:
  void ownerGone() override { m_statement = nullptr; }
  // A result set the client deleted is freed by the statement, unless another proxy of the same
  // result set (getResultSet hands the current one out again) still serves it.
  void dependentDeleted(WebProxy* dependent) override;

 private:
  CJDBCStatement* m_statement;  // the connection's
};

class VRNK_EXPORT ProxyJDBCPreparedStatement : public ProxyJDBCStatement {
 public:
  explicit ProxyJDBCPreparedStatement(CJDBCPreparedStatement* statement);
  int invoke(int method, WebArgs& args) override;

  static int firstMethodNumber() { return 18; }

 protected:
  void ownerGone() override;
  // Binds a value built from a call argument (setObject); the value is a temporary the kernel
  // copies.
  virtual void setObject(uint16_t parameter, CKZLBaseType& value);

 private:
  void setBytes(WebArgs& args);
  void setObjectArg(WebArgs& args);
  void openParameterStream(WebArgs& args);

  CJDBCPreparedStatement* m_prepared;
};

class VRNK_EXPORT ProxyJDBCCallableStatement : public ProxyJDBCPreparedStatement {
 public:
  explicit ProxyJDBCCallableStatement(CJDBCCallableStatement* statement);
  int invoke(int method, WebArgs& args) override;

  static int firstMethodNumber() { return ProxyJDBCPreparedStatement::firstMethodNumber() + 22; }

 protected:
  void ownerGone() override;

 private:
  CJDBCCallableStatement* m_callable;
};
