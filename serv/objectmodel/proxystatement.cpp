// Plain, prepared and callable statements for remote clients.
#include "proxystatement.h"

#include <memory>
#include <string>
#include <typeinfo>

#include "proxyresultset.h"

namespace {

// CXProtocol "2501" unless at least `count` arguments came.
void atLeast(const WebArgs& args, int count) {
  // This is a lower limit: arguments beyond the count are let through and not looked at.
  if (args.GetSize() < count) throw CXProtocol("2501");
}

// Unsigned kernel widths of client numbers: refused when negative or too large, never cut.
uint32_t unsigned32(const WebArgs& args, int i) {
  // Read as 64 bits so that the test sees the whole number: 4294967296 cut to 32 bits would be 0,
  // quite another limit for setMaxRows or setMaxFieldSize.
  const int64_t v = args.i64(i);
  if (v < 0 || v > int64_t(UINT32_MAX)) throw CXRange("4001");
  return uint32_t(v);
}

// A part of a date or time, as the value classes take it.
uint16_t part(const WebArgs& args, int i) { return unsigned16(args.i64(i), "4001"); }

void replyWarnings(WebProxy& self, const CXObject* warnings) {
  // No warnings means no item from this function, not a void one.
  if (warnings) self.replyException(warnings, 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ProxyJDBCStatement

ProxyJDBCStatement::ProxyJDBCStatement(CJDBCStatement* statement) : m_statement(statement) {}

int ProxyJDBCStatement::invoke(int method, WebArgs& args) {
  return dispatch(m_statement, [&] {
    CJDBCStatement* s = m_statement;
    switch (method) {
      case 0: {
        atLeast(args, 1);
        const CKZLString sql(args.text(0));
        // The result-set proxy is made dependent on this proxy. It loses its result set when this
        // proxy goes, and its own deletion comes back through dependentDeleted.
        replyResultSet(*this, s->executeQuery(sql), this);
        break;
      }
      case 1: {
        atLeast(args, 1);
        const CKZLString sql(args.text(0));
        replyInt(int32_t(s->executeUpdate(sql)));
        break;
      }
      case 2:
        s->close();
        replyVoid();
        break;
      case 3:
        replyInt(int32_t(s->getMaxFieldSize()));
        break;
      case 4:
        atLeast(args, 1);
        s->setMaxFieldSize(unsigned32(args, 0));
        replyVoid();
        break;
      case 5:
        replyInt(int32_t(s->getMaxRows()));
        break;
      case 6:
        atLeast(args, 1);
        s->setMaxRows(unsigned32(args, 0));
        replyVoid();
        break;
      case 7:
        atLeast(args, 1);
        s->setEscapeProcessing(args.byte(0));
        replyVoid();
        break;
      case 8:
        // Widened through uint16_t, so that a timeout above 32767 is not replied as a negative
        // number. The setter below accepts the same range, 0-65535.
        replyInt(int32_t(uint16_t(s->getQueryTimeout())));
        break;
      case 9:
        atLeast(args, 1);
        s->setQueryTimeout(unsigned16(args.i64(0), "4001"));
        replyVoid();
        break;
      case 10:
        s->cancel();
        replyVoid();
        break;
      case 11:
        replyWarnings(*this, s->getWarnings());
        break;
      case 12:
        s->clearWarnings();
        replyVoid();
        break;
      case 13: {
        atLeast(args, 1);
        const CKZLString sql(args.text(0));
        // Only the boolean goes back. The client then collects the outcome with methods 14 to 16:
        // the result set, the update count and the step to the next result.
        replyBoolean(s->execute(sql) ? 1 : 0);
        break;
      }
      case 14:
        // A new proxy is made on each call, even if the client already holds one over the same
        // result set; dependentDeleted allows for such duplicates.
        replyResultSet(*this, s->getResultSet(), this);
        break;
      case 15:
        replyInt(int32_t(s->getUpdateCount()));
        break;
      case 16:
        replyBoolean(s->getMoreResults() ? 1 : 0);
        break;
      case 17:
        atLeast(args, 1);
        s->setCursorName(CKZLString(args.text(0)));
        replyVoid();
        break;
      default:
        unknownMethod(method);
    }
  });
}

namespace {

// The result-set proxy a proxy is, or null; the plain class is told by its type alone.
ProxyJDBCResultSet* asResultSet(WebProxy* proxy) {
  // The test must come first, as typeid of a dereferenced null pointer throws std::bad_typeid.
  if (!proxy) return nullptr;
  if (typeid(*proxy) == typeid(ProxyJDBCResultSet)) return static_cast<ProxyJDBCResultSet*>(proxy);
  // Reached for classes derived from ProxyJDBCResultSet, and for unrelated dependents such as a
  // parameter stream, which give null.
  return dynamic_cast<ProxyJDBCResultSet*>(proxy);
}

}  // namespace

// Releases the kernel's result set once its last proxy under this statement is deleted. If
// executeQuery and getResultSet gave proxies A and B over one result set, deleting A finds B and
// returns, and deleting B then releases it. The dependent must still be a complete object during
// the call, because its dynamic type and its result set are read here.
void ProxyJDBCStatement::dependentDeleted(WebProxy* dependent) {
  auto* deleted = asResultSet(dependent);
  CJDBCResultSet* resultSet = deleted ? deleted->getResultSet() : nullptr;
  // There is nothing to release when the statement has gone, when the dependent is not a
  // result-set proxy, or when its own pointer has been cleared.
  if (!m_statement || !resultSet) return;
  for (int i = 0; i < getDependentCount(); ++i) {
    auto* other = asResultSet(getDependent(i));
    // Leaving out the deleted proxy makes the result the same whether or not it is still in the
    // dependents' list.
    if (other && other != deleted && other->getResultSet() == resultSet) return;
  }
  m_statement->releaseResultSet(resultSet);
}

// ---------------------------------------------------------------------------------------------
// ProxyJDBCPreparedStatement

ProxyJDBCPreparedStatement::ProxyJDBCPreparedStatement(CJDBCPreparedStatement* statement)
    : ProxyJDBCStatement(statement), m_prepared(statement) {}

// m_prepared and the base's m_statement point to one statement. Both have to be cleared, or the
// inherited methods would still reach a statement that is gone.
void ProxyJDBCPreparedStatement::ownerGone() {
  m_prepared = nullptr;
  ProxyJDBCStatement::ownerGone();
}

void ProxyJDBCPreparedStatement::setObject(uint16_t parameter, CKZLBaseType& value) {
  // There is no null check here: setObjectArg calls this from inside invoke's dispatch, which was
  // given m_prepared to guard.
  m_prepared->setObject(parameter, value);
}

int ProxyJDBCPreparedStatement::invoke(int method, WebArgs& args) {
  // Numbers are counted from this class's first one, so own 2 is the first number plus 2. Whatever
  // falls outside 0-21, negative results included, goes to the plain statement with its original
  // number, not the shifted one.
  const int own = method - firstMethodNumber();
  if (own < 0 || own > 21) return ProxyJDBCStatement::invoke(method, args);
  return dispatch(m_prepared, [&] {
    CJDBCPreparedStatement* s = m_prepared;
    // The parameter index leads every setter.
    auto index = [&] { return parameterArg(args, 0); };
    switch (own) {
      // Cases that reply a result of their own return from the lambda. The setters break instead
      // and share the void reply after the switch, so a break here would add a second item.
      case 0:
        replyResultSet(*this, s->executeQuery(), this);
        return;
      case 1:
        replyInt(int32_t(s->executeUpdate()));
        return;
      case 2: {
        atLeast(args, 2);
        // The index is taken in a statement of its own, here and in the setters below. C++ does
        // not fix the order in which call arguments are evaluated, so this is what makes a bad
        // index the error reported when the value is bad too.
        const uint16_t i = index();
        s->setNull(i, args.i16(1));
        break;
      }
      case 3: {
        atLeast(args, 2);
        const uint16_t i = index();
        s->setBoolean(i, static_cast<signed char>(args.byte(1)));
        break;
      }
      case 4: {
        atLeast(args, 2);
        const uint16_t i = index();
        s->setByte(i, static_cast<signed char>(args.byte(1)));
        break;
      }
      case 5: {
        atLeast(args, 2);
        const uint16_t i = index();
        s->setShort(i, args.i16(1));
        break;
      }
      case 6: {
        atLeast(args, 2);
        const uint16_t i = index();
        s->setInt(i, args.i32(1));
        break;
      }
      case 7: {
        atLeast(args, 2);
        const uint16_t i = index();
        s->setLong(i, args.i64(1));
        break;
      }
      case 8: {
        atLeast(args, 2);
        const uint16_t i = index();
        s->setFloat(i, args.f32(1));
        break;
      }
      case 9: {
        atLeast(args, 2);
        const uint16_t i = index();
        s->setDouble(i, args.f64(1));
        break;
      }
      case 10: {
        atLeast(args, 2);
        const uint16_t i = index();
        // The number travels as text, so its decimal digits do not pass through a binary floating
        // type. The callable statement's getNumeric replies text as well.
        CKZLNumeric value{CKZLString(args.text(1))};
        s->setNumeric(i, value);
        break;
      }
      case 11: {
        atLeast(args, 2);
        const uint16_t i = index();
        const int16_t varchar = 12;
        s->setString(i, CKZLString(args.text(1)), varchar);
        break;
      }
      case 12:
        setBytes(args);
        break;
      case 13: {
        atLeast(args, 4);
        const uint16_t i = index();
        // The client's first part goes last to the constructor: arguments 2024, 3, 15 arrive as 3,
        // 15, 2024. The parts share one type, so a wrong order would still compile.
        CKZLDate value(part(args, 2), part(args, 3), part(args, 1));
        s->setDate(i, value);
        break;
      }
      case 14: {
        atLeast(args, 4);
        const uint16_t i = index();
        // Unlike the date, the three parts are passed in the order they came.
        CKZLTime value(part(args, 1), part(args, 2), part(args, 3));
        s->setTime(i, value);
        break;
      }
      case 15: {
        atLeast(args, 8);
        const uint16_t i = index();
        // The first three parts are reordered as for the date and the other four follow as sent.
        // With the index, that makes the eight arguments asked for above.
        CKZLTimestamp value(part(args, 2), part(args, 3), part(args, 1), part(args, 4),
                            part(args, 5), part(args, 6), part(args, 7));
        s->setTimestamp(i, value);
        break;
      }
      case 16:
        s->clearParameters();
        break;
      case 17:
        // The three object setters differ only in how many arguments must come: this one needs two
        // after the value, the next two need one.
        atLeast(args, 4);
        setObjectArg(args);
        break;
      case 18:
      case 19:
        atLeast(args, 3);
        setObjectArg(args);
        break;
      case 20:
        replyBoolean(s->execute() ? 1 : 0);
        return;
      case 21:
        openParameterStream(args);
        return;
    }
    // The common reply of the setters and clearParameters. It is reached only if nothing was
    // thrown, so a void item tells the client that the call went through.
    replyVoid();
  });
}

// Takes the index, the bytes and a length that may be shorter than the bytes: with 10 received and
// length 4, the first 4 are bound. A length of 11 or of -1 is refused before anything is bound.
void ProxyJDBCPreparedStatement::setBytes(WebArgs& args) {
  atLeast(args, 3);
  const uint16_t i = parameterArg(args, 0);
  int received = 0;
  const char* data = args.bytes(1, received);
  const int32_t length = args.i32(2);
  // Only the bytes that arrived can be bound.
  if (length < 0 || length > received) {
    CXProtocol error{CKZLString("2502")};
    CKZLString detail;
    detail.Format(" Length %d, %d bytes received.", int(length), received);
    error.appendMessage(detail);
    throw error;
  }
  const uint32_t n = uint32_t(length);
  const unsigned char notNull = 0;
  // The size picks the class: 255 bytes make a CKZLVarBinary, 256 a CKZLLongVarBinary.
  // setObjectArg splits at the same size, so equal bytes bind as the same class by either way.
  if (length >= 256) {
    CKZLLongVarBinary value(data, n, notNull);
    m_prepared->setBytes(i, value);
  } else {
    CKZLVarBinary value(data, n, notNull);
    m_prepared->setBytes(i, value);
  }
}

void ProxyJDBCPreparedStatement::setObjectArg(WebArgs& args) {
  // The value is made from the argument's own kind: the client's bytes are never taken for an
  // object. The target type and scale that follow are checked for presence only; the kernel
  // converts on binding.
  const uint16_t i = parameterArg(args, 0);
  std::unique_ptr<CKZLBaseType> value;
  const unsigned char notNull = 0;
  switch (args.kind(1)) {
    // Both widths bind as CKZLInteger: a 16-bit 7 becomes the integer 7, with no smaller class for
    // it.
    case WebArgs::kInt16:
    case WebArgs::kInt32:
      value = std::make_unique<CKZLInteger>(args.i32(1));
      break;
    case WebArgs::kInt64:
      value = std::make_unique<CKZLBigInt>(args.i64(1));
      break;
    case WebArgs::kFloat:
      value = std::make_unique<CKZLReal>(args.f32(1));
      break;
    case WebArgs::kDouble:
      value = std::make_unique<CKZLDouble>(args.f64(1));
      break;
    case WebArgs::kText:
      value = std::make_unique<CKZLVarChar>(CKZLString(args.text(1)));
      break;
    case WebArgs::kBytes: {
      int n = 0;
      const char* data = args.bytes(1, n);
      if (n >= 256) value = std::make_unique<CKZLLongVarBinary>(data, uint32_t(n), notNull);
      else value = std::make_unique<CKZLVarBinary>(data, uint32_t(n), notNull);
      break;
    }
    // An argument of a kind not listed above has no value class here and is refused, so value is
    // set whenever the switch is left normally.
    default:
      throw CXProtocol("2502");
  }
  // Starts after the index and the value. It runs before the bind, so a trailing argument that i32
  // refuses leaves the parameter as it was.
  for (int k = 2; k < args.GetSize(); ++k) args.i32(k);
  setObject(i, *value);
}

// Marks the parameter as a long value and replies a stream through which the client writes it in
// chunks, before it executes the statement. A non-zero second argument asks for text, zero for
// binary.
void ProxyJDBCPreparedStatement::openParameterStream(WebArgs& args) {
  requireArgs(args, 2);
  const uint16_t i = parameterArg(args, 0);
  if (args.byte(1)) m_prepared->setAsciiStream(i);
  else m_prepared->setBinaryStream(i);
  // The value is the statement's (it lives as long as the statement): the stream does not own it.
  CKZLBaseType* value = m_prepared->getParm(i);
  if (!value) throw CXRange("4002");
  // As it does not own the value, the stream must depend on this proxy: its ownerGone then drops
  // the pointer when the statement goes.
  replyObject(new ProxyBinaryStream(value, 0), this);
}

// ---------------------------------------------------------------------------------------------
// ProxyJDBCCallableStatement

ProxyJDBCCallableStatement::ProxyJDBCCallableStatement(CJDBCCallableStatement* statement)
    : ProxyJDBCPreparedStatement(statement), m_callable(statement) {}

void ProxyJDBCCallableStatement::ownerGone() {
  // Each class in the chain clears its own pointer and then calls its base, so all three typed
  // pointers to the one statement end up null.
  m_callable = nullptr;
  ProxyJDBCPreparedStatement::ownerGone();
}

namespace {

// A value the kernel hands over, deleted after it is written.
template <class T>
std::unique_ptr<T> owned(T* value) {
  // A null from the kernel becomes an error here, so the callers can use the result without a
  // test. The unique_ptr also deletes the value when a reply writer throws.
  if (!value) throw CXVerification("5501");
  return std::unique_ptr<T>(value);
}

}  // namespace

int ProxyJDBCCallableStatement::invoke(int method, WebArgs& args) {
  const int own = method - firstMethodNumber();
  if (own < 0 || own > 16) return ProxyJDBCPreparedStatement::invoke(method, args);
  return dispatch(m_callable, [&] {
    CJDBCCallableStatement* s = m_callable;
    // The arguments by their count: index, then first and second. Each method needs the ones it
    // uses; more than three leave the index unset, which no parameter has.
    const int n = args.GetSize();
    // registerOutParameter with digits needs three arguments, the form without digits and
    // getNumeric need two, wasNull none, and the other getters just the index.
    const int needed = own == 1 ? 3 : (own == 0 || own == 11) ? 2 : own == 2 ? 0 : 1;
    if (n < needed) throw CXProtocol("2501");
    int64_t index = -1, first = -1, second = -1;
    // Four arguments to getString pass the count test but leave index at -1, so the call ends in
    // CXRange "4002" with " Index: -1".
    if (n >= 1 && n <= 3) index = args.i64(0);
    if (n >= 2 && n <= 3) first = args.i64(1);
    if (n == 3) second = args.i64(2);
    // The check is put off until a case calls it, so wasNull, which has no index, does not fail on
    // the unset -1.
    auto i = [&] { return unsigned16(index, "4002"); };
    switch (own) {
      case 0: {
        const uint16_t p = i();
        // unsigned16 cannot serve for this argument, since JDBC type codes may be negative: -5 is
        // accepted, 40000 is refused.
        if (first < INT16_MIN || first > INT16_MAX) throw CXRange("4001");
        const int16_t type = int16_t(first);
        // The form without digits registers the same as case 1 does with a third argument of 0.
        const uint16_t digits = 0;
        s->registerOutParameter(p, type, digits);
        replyVoid();
        break;
      }
      case 1: {
        const uint16_t p = i();
        if (first < INT16_MIN || first > INT16_MAX) throw CXRange("4001");
        const int16_t type = int16_t(first);
        const uint16_t digits = unsigned16(second, "4001");
        s->registerOutParameter(p, type, digits);
        replyVoid();
        break;
      }
      case 2:
        // In JDBC this tells whether the value read last was null, so the client has to ask right
        // after the getter it means.
        replyBoolean(s->wasNull() ? 1 : 0);
        break;
      case 3:
        replyString(s->getString(i()));
        break;
      case 4:
        replyBoolean(static_cast<unsigned char>(s->getBoolean(i())));
        break;
      case 5:
        // The byte goes out through the boolean writer. The cast keeps its eight bits, so -1 is
        // passed on as 255 and the client has to take it as signed again.
        replyBoolean(static_cast<unsigned char>(s->getByte(i())));
        break;
      case 6:
        replyShort(s->getShort(i()));
        break;
      case 7:
        replyInt(int32_t(s->getInt(i())));
        break;
      case 8:
        replyLong(s->getLong(i()));
        break;
      case 9:
        replyFloat(s->getFloat(i()));
        break;
      case 10:
        replyDouble(s->getDouble(i()));
        break;
      case 11: {
        const uint16_t p = i();
        // Here the second argument is the number of digits, limited to 0-65535, and not a type
        // code as in cases 0 and 1.
        const uint16_t digits = unsigned16(first, "4001");
        auto value = owned(s->getNumeric(p, digits));
        replyString(value->getNumericText());
        break;
      }
      case 12: {
        auto value = owned(s->getBytes(i()));
        if (auto* longValue = dynamic_cast<CKZLLongVarBinary*>(value.get())) {
          // One item holds the whole value, or the value is refused: never cut.
          std::string bytes(size_t(kMaxStreamChunk) + 1, '\0');
          size_t n = 0;
          // One read may return less than was asked for, so reading goes on behind the bytes
          // already held until a read gives nothing or the buffer is full.
          while (n < bytes.size()) {
            const int32_t got = longValue->readStoredData(&bytes[n], uint32_t(bytes.size() - n));
            if (got <= 0) break;
            n += size_t(got);
          }
          if (n > size_t(kMaxStreamChunk)) throw CXResultSet("8004");
          // An empty value replies no item at all, and neither does a null or empty one in the
          // branch below.
          if (n > 0) replyData(bytes.data(), int(n));
        } else if (!value->isNull()) {
          // A value held whole goes as one item, or is refused when no item can hold it.
          const CKZLString bytes = value->getString();
          if (bytes.GetLength() > kMaxStreamChunk) throw CXResultSet("8004");
          if (bytes.GetLength() > 0) replyData(bytes, bytes.GetLength());
        }
        break;
      }
      case 13: {
        auto value = owned(s->getDate(i()));
        // The parts go out as separate integers without names, so the client tells them apart by
        // their order alone. The time and the timestamp below work the same way.
        replyInt(value->getYear());
        replyInt(value->getMonth());
        replyInt(value->getDay());
        break;
      }
      case 14: {
        auto value = owned(s->getTime(i()));
        replyInt(value->getHour());
        replyInt(value->getMinute());
        replyInt(value->getSecond());
        break;
      }
      case 15: {
        auto value = owned(s->getTimestamp(i()));
        replyInt(value->getYear());
        replyInt(value->getMonth());
        replyInt(value->getDay());
        replyInt(value->getHour());
        replyInt(value->getMinute());
        replyInt(value->getSecond());
        replyInt(value->getFraction());
        break;
      }
      case 16: {
        // Kept in a variable because the checked index is used twice, to fetch the object and to
        // write it.
        const uint16_t p = i();
        auto value = owned(s->getObject(p));
        replyValue(value.get(), p);
        break;
      }
    }
  });
}
