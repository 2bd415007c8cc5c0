// The exception classes: every failure is raised as an object of the tree rooted at CXObject,
// thrown by value and caught as CXObject&. An exception names its error by the category code of
// its class and a 4-digit code, keeps its own copy of the catalog entry (prefix, code, message,
// suggestion) looked up when it is constructed, takes appended detail text, and owns a chain of
// further errors behind it. The SQL branch (CXSQL and below) adds the database's SQL state,
// native error code and native message.
//
//   throw CXVerification("5501");
//   CXIO error("3001");  error.appendMessage(" File: " + path);  throw error;
//
// An exception object belongs to one thread; constructing one may run on many threads at once.
//
// The classes, with type number, category, code range and header:
//   CXObject          0  GNRL  0000, 0001-0500      EH_GENERAL_HEADER
//   CXApplication     1  APP   0501-1000            EH_APPLICATION_HEADER
//     CXNoSupport     2  NSPT  1001-1500            EH_NOSUPPORT_HEADER
//     CXMemory        3  MEMR  1501-2000            EH_MEMORY_HEADER
//     CXCommunication 4  COMM  2001-2500            EH_COMMUNICATION_HEADER
//       CXProtocol    5  PROT  2501-3000            EH_PROTOCOL_HEADER
//     CXIO            6  IO    3001-3500            EH_IO_HEADER
//     CXDiagnostic    9  DIAG  3501-4000            EH_DIAGNOSTIC_HEADER
//       CXRange      10  RANG  4001-4500            EH_RANGE_HEADER
//       CXInvalidArg 11  INVA  4501-5000            EH_INVALIDARG_HEADER
//       CXAssertion  12  ASST  5001-5500            EH_ASSERTION_HEADER
//       CXVerification 13 VERF 5501-6000            EH_VERIFICATION_HEADER
//     CXAppMisc      14  APPM  6001-6500            EH_APPMISC_HEADER
//   CXSQL            15  SQL   6501-7000, 9999      EH_SQL_HEADER
//     CXConnection    8  CNCT  7001-7500, 9999      EH_CONNECTION_HEADER
//     CXStatement    16  STMT  7501-8000, 9999      EH_STATEMENT_HEADER
//     CXResultSet    17  RSET  8001-8500, 9999      EH_RESULTSET_HEADER
//     CXMetaData     18  MTDT  8501-9000, 9999      EH_METADATA_HEADER
//     CXSQLMisc      19  SQLM  9001-9500, 9999      EH_SQLMISC_HEADER
// A code outside its class's range is looked up like any other (the catalog files a few codes
// under a neighbouring category, "STMT8012"); a key the catalog lacks leaves all four texts empty.
#pragma once

#include <cstdint>

#include "vrnk/ehdefs.h"
#include "vrnk/ehresource.h"
#include "vrnk/export.h"
#include "vrnk/kzlobject.h"
#include "vrnk/kzlstring.h"

class VRNK_EXPORT CXObject : public virtual CKZLObject {
 public:
  // The type number each class stores; 7 belongs to no class.
  enum EXType : int32_t {
    EX_OBJECT = 0,
    EX_APPLICATION = 1,
    EX_NOSUPPORT = 2,
    EX_MEMORY = 3,
    EX_COMMUNICATION = 4,
    EX_PROTOCOL = 5,
    EX_IO = 6,
    EX_CONNECTION = 8,
    EX_DIAGNOSTIC = 9,
    EX_RANGE = 10,
    EX_INVALIDARG = 11,
    EX_ASSERTION = 12,
    EX_VERIFICATION = 13,
    EX_APPMISC = 14,
    EX_SQL = 15,
    EX_STATEMENT = 16,
    EX_RESULTSET = 17,
    EX_METADATA = 18,
    EX_SQLMISC = 19,
  };

  // No catalog entry: all four texts empty.
  CXObject();
  // Copies the error and its whole chain; every chained error keeps its class and SQL details.
  // When memory runs out part-way, the copy's chain ends there.
  CXObject(const CXObject& other);
  // Looks up category + code as given, with `type` as the type number ("UNKN", "0000" for the
  // unknown error). In every subclass the class's own number replaces `type`.
  CXObject(EXType type, const CKZLString& category, const CKZLString& code);
  // Looks up "GNRL" + code.
  explicit CXObject(const CKZLString& code);
  // Destroys the chain too, one error after the other.
  ~CXObject() override;
  // Takes the source's type number, texts and a copy of its chain. Assigning an error of this
  // error's own chain is sound.
  CXObject& operator=(const CXObject& other);

  // A copy of the same class, chain included, from the library allocator; null when memory is
  // exhausted. Owned by the caller.
  virtual CXObject* clone() const;

  virtual EXType getType() const;
  // The 4-digit code text ("2502"), the category code ("PROT"), the class's header.
  virtual CKZLString getErrorCode() const;
  virtual CKZLString getPrefix() const;
  virtual CKZLString getHeader() const;
  // The catalog message with any appended text; the header directly followed by the message.
  virtual CKZLString getMessage() const;
  virtual CKZLString getHeaderedMessage() const;
  virtual CKZLString getSuggestion() const;

  // The client and log renderings and their two halves.
  virtual CKZLString getFormattedMessagePrefix(int showHeader, int showError, int showMessage,
                                               int multiLine) const;
  virtual CKZLString getFormattedMessageSuffix(int showNativeMessage, int showSuggestion,
                                               int multiLine) const;
  virtual CKZLString getClientFormattedMessage() const;
  virtual CKZLString getLogFormattedMessage() const;

  // The next error of the chain, owned by this one; null at the end.
  virtual CXObject* getNext() const;
  // SQL details: empty, 0 and empty outside the SQL branch.
  virtual CKZLString getSQLState() const;
  virtual int32_t getNativeErrorCode() const;
  virtual CKZLString getNativeMessage() const;

  virtual void setType(EXType type);
  // Replaces the code text only: prefix, message and suggestion are not looked up again.
  // Kept: `skipValidate` and a range test that never refuses a code, because callers pass codes
  // outside their class's range and the catalog files some codes under a neighbouring category.
  virtual void setErrorCode(const CKZLString& code, unsigned char skipValidate);
  virtual void setPrefix(const CKZLString& prefix);
  virtual void setMessage(const CKZLString& message);
  virtual void setSuggestion(const CKZLString& suggestion);
  // Adds to the message with no separator: begin detail text with a blank.
  virtual void appendMessage(int32_t number);
  virtual void appendMessage(const CKZLString& text);
  // No effect outside the SQL branch.
  virtual void setSQLState(const CKZLString& SQLState);
  virtual void setNativeErrorCode(int32_t nativeErrorCode);
  virtual void setNativeMessage(const CKZLString& nativeMessage);

  // Links a copy of `error` (with its own chain) behind the last error of this chain. Returns
  // the last error of the lengthened chain, so that a long chain is built by linking to the
  // result each time; null, and the chain unchanged, when memory is exhausted.
  CXObject* linkNext(const CXObject& error);

 protected:
  // Selects the copy constructors that copy one error without its chain.
  struct NodeOnly {};
  CXObject(const CXObject& other, NodeOnly);
  // A copy of this error alone, of the same class; null when memory is exhausted.
  virtual CXObject* cloneNode() const;

  // Deletes the chain.
  virtual void cleanup();
  // Whether `code` lies in the class's range. Nothing is refused on this account.
  virtual unsigned char validateErrorCode(const CKZLString& code) const;
  virtual void memberCopy(const CXObject& other);
  virtual void memberAssign(const CXObject& other);

  // first <= code <= last, compared as text.
  static unsigned char codeInRange(const CKZLString& code, const CKZLString& first,
                                   const CKZLString& last);

 private:
  void initialize();
  void finalize();
  // Copies the catalog entry of category + code into the item; a miss leaves it as it is.
  void findResourceItem(const CKZLString& category, const CKZLString& code);
  // A copy of the chain that starts at `first`, built one error at a time.
  static CXObject* copyChain(const CXObject* first);
  static void deleteChain(CXObject* first);

  EXType m_type;
  CEHResource* m_pResource;
  CEHResourceItem m_resourceItem;
  CXObject* m_pNext;
};

// The application branch. Every class has X() (no catalog entry), the copy, X(type, category,
// code), which looks up category + code as given, and X(code), which looks up the class's own
// category + code. Each stores its own type number, also when copied.
#define VRNK_APPLICATION_EXCEPTION(Class, Base)                                 \
  class VRNK_EXPORT Class : public Base {                                      \
   public:                                                                     \
    Class();                                                                   \
    Class(const Class& other);                                                 \
    Class(EXType type, const CKZLString& category, const CKZLString& code);    \
    explicit Class(const CKZLString& code);                                    \
    ~Class() override;                                                         \
                                                                               \
    CXObject* clone() const override;                                          \
    CKZLString getHeader() const override;                                     \
                                                                               \
   protected:                                                                  \
    Class& operator=(const Class& other) = default;                            \
    Class(const Class& other, NodeOnly);                                       \
    CXObject* cloneNode() const override;                                      \
    unsigned char validateErrorCode(const CKZLString& code) const override;    \
                                                                               \
   private:                                                                    \
    void initialize();                                                         \
  }

VRNK_APPLICATION_EXCEPTION(CXApplication, CXObject);         // the application's errors
VRNK_APPLICATION_EXCEPTION(CXNoSupport, CXApplication);      // refused operations
VRNK_APPLICATION_EXCEPTION(CXMemory, CXApplication);         // memory
VRNK_APPLICATION_EXCEPTION(CXCommunication, CXApplication);  // sockets and pipes
VRNK_APPLICATION_EXCEPTION(CXProtocol, CXCommunication);     // the wire protocol
VRNK_APPLICATION_EXCEPTION(CXIO, CXApplication);             // files
VRNK_APPLICATION_EXCEPTION(CXDiagnostic, CXApplication);     // internal checks
VRNK_APPLICATION_EXCEPTION(CXRange, CXDiagnostic);           // indexes and sizes out of range
VRNK_APPLICATION_EXCEPTION(CXInvalidArg, CXDiagnostic);      // invalid arguments
VRNK_APPLICATION_EXCEPTION(CXAssertion, CXDiagnostic);       // failed assertions
VRNK_APPLICATION_EXCEPTION(CXVerification, CXDiagnostic);    // failed verifications
VRNK_APPLICATION_EXCEPTION(CXAppMisc, CXApplication);        // miscellaneous

#undef VRNK_APPLICATION_EXCEPTION

// The SQL branch: errors of the database kernel and the engines below it.
class VRNK_EXPORT CXSQL : public CXObject {
 public:
  // No catalog entry; empty SQL state, native code 0, empty native message.
  CXSQL();
  CXSQL(const CXSQL& other);
  // Looks up category + code as given, with the caller's SQL details.
  CXSQL(EXType type, const CKZLString& category, const CKZLString& code, const CKZLString& SQLState,
        int32_t nativeErrorCode, const CKZLString& nativeMessage);
  // An error reported by the database: looks up "SQL" + "9999" in every class of the branch.
  CXSQL(const CKZLString& SQLState, int32_t nativeErrorCode, const CKZLString& nativeMessage);
  CXSQL(int32_t nativeErrorCode, const CKZLString& nativeMessage);
  // Look up the class's category + code ("SQL" here).
  CXSQL(const CKZLString& code, const CKZLString& SQLState, int32_t nativeErrorCode,
        const CKZLString& nativeMessage);
  explicit CXSQL(const CKZLString& code);
  ~CXSQL() override;

  CXObject* clone() const override;
  CKZLString getHeader() const override;
  CKZLString getSQLState() const override;
  int32_t getNativeErrorCode() const override;
  CKZLString getNativeMessage() const override;
  void setSQLState(const CKZLString& SQLState) override;
  void setNativeErrorCode(int32_t nativeErrorCode) override;
  void setNativeMessage(const CKZLString& nativeMessage) override;

 protected:
  CXSQL& operator=(const CXSQL& other) = default;
  CXSQL(const CXSQL& other, NodeOnly);
  CXObject* cloneNode() const override;
  unsigned char validateErrorCode(const CKZLString& code) const override;

 private:
  void initialize();

  CKZLString m_SQLState;
  int32_t m_nativeErrorCode;
  CKZLString m_nativeMessage;
};

// The classes below CXSQL have the constructors of CXSQL; each looks up its own category where
// CXSQL looks up "SQL". In this branch a copy keeps the source's type number.
#define VRNK_SQL_EXCEPTION(Class)                                                             \
  class VRNK_EXPORT Class : public CXSQL {                                                   \
   public:                                                                                   \
    Class();                                                                                 \
    Class(const Class& other);                                                               \
    Class(EXType type, const CKZLString& category, const CKZLString& code,                   \
          const CKZLString& SQLState, int32_t nativeErrorCode, const CKZLString& nativeMessage); \
    Class(const CKZLString& SQLState, int32_t nativeErrorCode, const CKZLString& nativeMessage); \
    Class(int32_t nativeErrorCode, const CKZLString& nativeMessage);                         \
    Class(const CKZLString& code, const CKZLString& SQLState, int32_t nativeErrorCode,       \
          const CKZLString& nativeMessage);                                                  \
    explicit Class(const CKZLString& code);                                                  \
    ~Class() override;                                                                       \
                                                                                             \
    CXObject* clone() const override;                                                        \
    CKZLString getHeader() const override;                                                   \
                                                                                             \
   protected:                                                                                \
    Class& operator=(const Class& other) = default;                                          \
    Class(const Class& other, NodeOnly);                                                     \
    CXObject* cloneNode() const override;                                                    \
    unsigned char validateErrorCode(const CKZLString& code) const override;                  \
                                                                                             \
   private:                                                                                  \
    void initialize();                                                                       \
  }

VRNK_SQL_EXCEPTION(CXConnection);  // connections
VRNK_SQL_EXCEPTION(CXStatement);   // statements
VRNK_SQL_EXCEPTION(CXResultSet);   // result sets
VRNK_SQL_EXCEPTION(CXMetaData);    // metadata
VRNK_SQL_EXCEPTION(CXSQLMisc);     // miscellaneous

#undef VRNK_SQL_EXCEPTION
