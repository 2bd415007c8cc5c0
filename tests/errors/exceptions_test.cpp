// The exception classes: what each class looks up and reports, class checks across the library
// boundary, the SQL forms, changing texts, and chains: copies keep every error's class and SQL
// details, and chains of any length copy and destroy without recursion.
#include "vrnk/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "vrnk/kzlfile.h"
#include "vrnk/kzlmem.h"

namespace {

// Takes exactly GetLength() bytes instead of stopping at the first zero byte, so the comparisons
// below cover the whole text.
std::string str(const CKZLString& s) { return std::string(static_cast<const char*>(s), s.GetLength()); }

// Fetches the catalog row that expected texts are compared with. The check is EXPECT because
// gtest's ASSERT macros need a function returning void; a missing key is therefore reported with
// its name, and the item is still returned.
CEHResourceItem entry(const char* key) {
  CEHResourceItem item;
  EXPECT_EQ(CEHResource::getInstance()->lookup(key, item), 1) << key;
  return item;
}

// One row per exception class. What make returns belongs to the test, which deletes it through the
// root class pointer.
struct ClassCase {
  const char* name;
  std::function<CXObject*()> make;  // the class's one-code form
  CXObject::EXType type;
  // Category and code joined without a separator: CXIO("3001") has to find the row "IO3001".
  const char* key;
  CKZLString header;
};

// The lambdas put off constructing the errors until the test runs; only the header strings are
// built with the table. A class without a row here is not covered by the test that walks it.
const ClassCase kClasses[] = {
    {"CXObject", [] { return new CXObject("0001"); }, CXObject::EX_OBJECT, "GNRL0001", EH_GENERAL_HEADER},
    {"CXApplication", [] { return new CXApplication("0501"); }, CXObject::EX_APPLICATION, "APP0501", EH_APPLICATION_HEADER},
    {"CXNoSupport", [] { return new CXNoSupport("1007"); }, CXObject::EX_NOSUPPORT, "NSPT1007", EH_NOSUPPORT_HEADER},
    {"CXMemory", [] { return new CXMemory("1502"); }, CXObject::EX_MEMORY, "MEMR1502", EH_MEMORY_HEADER},
    {"CXCommunication", [] { return new CXCommunication("2001"); }, CXObject::EX_COMMUNICATION, "COMM2001", EH_COMMUNICATION_HEADER},
    {"CXProtocol", [] { return new CXProtocol("2502"); }, CXObject::EX_PROTOCOL, "PROT2502", EH_PROTOCOL_HEADER},
    {"CXIO", [] { return new CXIO("3001"); }, CXObject::EX_IO, "IO3001", EH_IO_HEADER},
    {"CXDiagnostic", [] { return new CXDiagnostic("3502"); }, CXObject::EX_DIAGNOSTIC, "DIAG3502", EH_DIAGNOSTIC_HEADER},
    {"CXRange", [] { return new CXRange("4001"); }, CXObject::EX_RANGE, "RANG4001", EH_RANGE_HEADER},
    {"CXInvalidArg", [] { return new CXInvalidArg("4536"); }, CXObject::EX_INVALIDARG, "INVA4536", EH_INVALIDARG_HEADER},
    {"CXAssertion", [] { return new CXAssertion("5002"); }, CXObject::EX_ASSERTION, "ASST5002", EH_ASSERTION_HEADER},
    {"CXVerification", [] { return new CXVerification("5501"); }, CXObject::EX_VERIFICATION, "VERF5501", EH_VERIFICATION_HEADER},
    {"CXAppMisc", [] { return new CXAppMisc("6001"); }, CXObject::EX_APPMISC, "APPM6001", EH_APPMISC_HEADER},
    {"CXSQL", [] { return new CXSQL("6501"); }, CXObject::EX_SQL, "SQL6501", EH_SQL_HEADER},
    {"CXConnection", [] { return new CXConnection("7003"); }, CXObject::EX_CONNECTION, "CNCT7003", EH_CONNECTION_HEADER},
    {"CXStatement", [] { return new CXStatement("7514"); }, CXObject::EX_STATEMENT, "STMT7514", EH_STATEMENT_HEADER},
    {"CXResultSet", [] { return new CXResultSet("8003"); }, CXObject::EX_RESULTSET, "RSET8003", EH_RESULTSET_HEADER},
    {"CXMetaData", [] { return new CXMetaData("8510"); }, CXObject::EX_METADATA, "MTDT8510", EH_METADATA_HEADER},
    {"CXSQLMisc", [] { return new CXSQLMisc("9001"); }, CXObject::EX_SQLMISC, "SQLM9001", EH_SQLMISC_HEADER},
};

TEST(Exceptions, EachClassLooksUpItsCategoryAndKeepsItsNumber) {
  for (const ClassCase& c : kClasses) {
    SCOPED_TRACE(c.name);
    CXObject* error = c.make();
    ASSERT_NE(error, nullptr);
    // The expected texts come from the catalog at run time, so rewording an entry does not break
    // this test, while a class that looks up the wrong category does.
    const CEHResourceItem row = entry(c.key);
    EXPECT_EQ(error->getType(), c.type);
    EXPECT_EQ(str(error->getPrefix()), str(row.getPrefix()));
    EXPECT_EQ(str(error->getErrorCode()), str(row.getErrorCode()));
    EXPECT_EQ(str(error->getMessage()), str(row.getMessage()));
    EXPECT_EQ(str(error->getSuggestion()), str(row.getSuggestion()));
    EXPECT_EQ(str(error->getHeader()), str(c.header));
    // The header is followed directly by the message; any space between the two has to be part of
    // the texts themselves.
    EXPECT_EQ(str(error->getHeaderedMessage()), str(c.header) + str(row.getMessage()));
    EXPECT_EQ(error->getNext(), nullptr);
    // A copy is of the same class.
    CXObject* copy = error->clone();
    ASSERT_NE(copy, nullptr);
    // Dereferencing makes typeid report the dynamic class. A clone() inherited unchanged from a
    // base class would build that base and fail here, although its texts might still match.
    EXPECT_EQ(typeid(*copy), typeid(*error));
    EXPECT_EQ(copy->getType(), c.type);
    EXPECT_EQ(str(copy->getHeaderedMessage()), str(error->getHeaderedMessage()));
    // clone() hands over ownership, so the copy and the original are deleted separately.
    delete copy;
    delete error;
  }
}

// The handlers catch by reference, so nothing is sliced: a CXProtocol caught as CXCommunication
// still reports EX_PROTOCOL. If the inheritance were broken, the handler would not match and the
// exception would escape the test body, which gtest reports as a failure.
TEST(Exceptions, ThrownByValueAndCaughtAsTheRoot) {
  try {
    CXProtocol error("2511");
    error.appendMessage(" Length: ");
    // The number is appended as plain decimal digits. The space before 70000 comes from the text
    // appended just before it.
    error.appendMessage(70000);
    throw error;
  } catch (CXCommunication& e) {
    EXPECT_EQ(e.getType(), CXObject::EX_PROTOCOL);
    EXPECT_EQ(str(e.getMessage()), "Exceeded maximum message size/length. Length: 70000");
  }
  try {
    throw CXVerification("5501");
  } catch (CXObject& e) {
    EXPECT_EQ(str(e.getPrefix() + e.getErrorCode()), "VERF5501");
    EXPECT_EQ(str(e.getMessage()), "Verification failed.");
  }
}

// Errors raised inside libvrnkutl.so and caught here: each class has one identity on both sides
// of the library boundary, so catching by a base class, dynamic_cast and typeid all see the class
// the library threw, and a copy the library makes keeps it.
TEST(Exceptions, ClassChecksWorkAcrossTheLibraryBoundary) {
  const char* missing = "/nonexistent-vrnk/file";
  // Without this flag, a constructor that did not throw would skip every check in the handler and
  // the block would pass unnoticed.
  bool caught = false;
  try {
    CKZLFile f(missing, CKZLFile::modeRead);
  } catch (CXApplication& e) {
    caught = true;
    EXPECT_EQ(typeid(e), typeid(CXIO));
    EXPECT_NE(dynamic_cast<CXIO*>(&e), nullptr);
    // The negative case: CXIO and CXCommunication are separate branches under CXApplication, so
    // this cast must give null.
    EXPECT_EQ(dynamic_cast<CXCommunication*>(&e), nullptr);
    // A static_cast cannot go down from a virtual base, so the way back needs dynamic_cast and its
    // run-time type data. Arriving at &e again shows that the cast found the same object.
    CKZLObject& root = e;  // through the virtual base
    EXPECT_EQ(dynamic_cast<CXObject*>(&root), &e);
  }
  EXPECT_TRUE(caught);
  EXPECT_THROW(CKZLFile(missing, CKZLFile::modeRead), CXIO);
  try {
    CKZLFile f(missing, CKZLFile::modeRead);
  } catch (CXObject& e) {
    EXPECT_EQ(e.getType(), CXObject::EX_IO);
  }

  const CXProtocol here("2511");
  CXObject* copy = here.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(typeid(*copy), typeid(CXProtocol));
  // The cast to the intermediate base must work on the clone as well, not just the typeid match
  // with the final class.
  EXPECT_NE(dynamic_cast<CXCommunication*>(copy), nullptr);
  delete copy;
}

TEST(Exceptions, WhatIsLookedUpDecidesTheTexts) {
  // A code the catalog lacks: every text empty, the header still the class's.
  CXProtocol missing("2999");
  // Joining the four texts lets one comparison demand that each of them is empty.
  EXPECT_EQ(str(missing.getPrefix() + missing.getErrorCode() + missing.getMessage() + missing.getSuggestion()), "");
  EXPECT_EQ(str(missing.getHeaderedMessage()), str(EH_PROTOCOL_HEADER));
  // Outside the class's range, but in the catalog under the class's category.
  CXStatement filedUnderStatement("8012");
  // The class supplies the category and the argument only the code, so "8012" becomes the key
  // STMT8012 whatever range the number belongs to.
  EXPECT_EQ(str(filedUnderStatement.getPrefix() + filedUnderStatement.getErrorCode()), "STMT8012");
  EXPECT_EQ(str(filedUnderStatement.getMessage()), "Invalid result set handle encountered.");
  // The (type, category, code) form looks up what it is given; only CXObject keeps the type.
  CXApplication application(CXObject::EX_PROTOCOL, "PROT", "2502");
  // The type argument is ignored here, while category and code are used: the message is that of
  // PROT2502, yet type and header stay those of CXApplication.
  EXPECT_EQ(application.getType(), CXObject::EX_APPLICATION);
  EXPECT_EQ(str(application.getMessage()), "Invalid data type encountered.");
  EXPECT_EQ(str(application.getHeader()), str(EH_APPLICATION_HEADER));
  CXObject unknown(CXObject::EX_OBJECT, EH_UNKNOWN_CATEGORY, EH_UNKNOWN_CODE);
  EXPECT_EQ(unknown.getType(), CXObject::EX_OBJECT);
  EXPECT_EQ(str(unknown.getMessage()), "Unknown error encountered.");
  // In the root class, type and category are independent. This object reports EX_STATEMENT while
  // its text comes from IO3002.
  CXObject typed(CXObject::EX_STATEMENT, "IO", "3002");
  EXPECT_EQ(typed.getType(), CXObject::EX_STATEMENT);
  EXPECT_EQ(str(typed.getMessage()), "Failed to open file.");
  // Default construction looks nothing up.
  CXIO empty;
  EXPECT_EQ(empty.getType(), CXObject::EX_IO);
  EXPECT_TRUE(empty.getMessage().IsEmpty());
  EXPECT_TRUE(empty.getPrefix().IsEmpty());
}

TEST(Exceptions, SqlFormsCarryTheDatabaseDetails) {
  // A null key marks the form that looks nothing up; prefix and code must then be empty and there
  // is no message to compare.
  struct Case {
    const char* name;
    std::function<CXSQL*()> make;
    CXObject::EXType type;
    const char* key;
    const char* state;
    int32_t native;
    const char* nativeMessage;
  };
  // Forms given database details but no code are filed under SQL9999 whatever the class:
  // CXStatement("42000", -104, ...) keeps the type EX_STATEMENT but reads SQL9999. The one-code
  // form leaves the details at an empty state, 0 and an empty message.
  const Case cases[] = {
      {"state form", [] { return new CXStatement("42000", -104, "syntax error"); }, CXObject::EX_STATEMENT, "SQL9999", "42000", -104, "syntax error"},
      {"native form", [] { return new CXResultSet(7, "row gone"); }, CXObject::EX_RESULTSET, "SQL9999", "", 7, "row gone"},
      {"code form, CXSQL", [] { return new CXSQL("6505", "HY010", 3, "sequence"); }, CXObject::EX_SQL, "SQL6505", "HY010", 3, "sequence"},
      {"code form, CXConnection", [] { return new CXConnection("7012", "08001", 11, "refused"); }, CXObject::EX_CONNECTION, "CNCT7012", "08001", 11, "refused"},
      {"one code", [] { return new CXMetaData("8509"); }, CXObject::EX_METADATA, "MTDT8509", "", 0, ""},
      {"explicit key", [] { return new CXSQLMisc(CXObject::EX_OBJECT, "STMT", "7509", "S1000", 1, "x"); }, CXObject::EX_SQLMISC, "STMT7509", "S1000", 1, "x"},
      {"default", [] { return new CXConnection(); }, CXObject::EX_CONNECTION, nullptr, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CXSQL* error = c.make();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getType(), c.type);
    EXPECT_EQ(str(error->getPrefix() + error->getErrorCode()), c.key ? c.key : "");
    if (c.key) {
      EXPECT_EQ(str(error->getMessage()), str(entry(c.key).getMessage()));
    }
    EXPECT_EQ(str(error->getSQLState()), c.state);
    EXPECT_EQ(error->getNativeErrorCode(), c.native);
    EXPECT_EQ(str(error->getNativeMessage()), c.nativeMessage);
    delete error;
  }
  // Outside the SQL branch the details read empty and cannot be set.
  CXIO io("3004");
  // The setters can be called on any CXObject, so code holding a root reference needs no class
  // check first; for an I/O error the calls simply have no effect.
  io.setSQLState("42000");
  io.setNativeErrorCode(5);
  io.setNativeMessage("native");
  EXPECT_EQ(str(io.getSQLState() + io.getNativeMessage()), "");
  EXPECT_EQ(io.getNativeErrorCode(), 0);
}

TEST(Exceptions, TextsChangeOnlyWhereTheyAreSet) {
  CXProtocol error("2502");
  error.setErrorCode("2503", 1);
  EXPECT_EQ(str(error.getErrorCode()), "2503");
  EXPECT_EQ(str(error.getMessage()), "Invalid data type encountered.") << "not looked up again";
  error.setErrorCode("9000", 0);  // outside the range: taken all the same
  EXPECT_EQ(str(error.getErrorCode()), "9000");
  error.appendMessage(" Column: ");
  // Numbers get no separator, so 42 followed by -7 reads "42-7".
  error.appendMessage(42);
  error.appendMessage(-7);
  // Appended text is not a format string: the "%s" must come out as written.
  error.appendMessage(" 100%s");
  EXPECT_EQ(str(error.getMessage()), "Invalid data type encountered. Column: 42-7 100%s");
  error.setPrefix("XX");
  error.setSuggestion("s");
  // This changes only the stored type. The object remains a CXProtocol, so getType() and typeid
  // can disagree after such a call.
  error.setType(CXObject::EX_IO);
  EXPECT_EQ(str(error.getPrefix() + error.getSuggestion()), "XXs");
  EXPECT_EQ(error.getType(), CXObject::EX_IO);
}

// A head with a chain of a statement error (with SQL details) and an I/O error behind it.
CXObject makeChain() {
  // linkNext() returns the linked element, which is how the next one gets attached behind it. The
  // arguments are temporaries, so the chain has to hold copies of them. Returning head by value
  // must also keep the chain whole.
  CXObject head(CXObject::EX_OBJECT, EH_UNKNOWN_CATEGORY, EH_UNKNOWN_CODE);
  CXObject* last = head.linkNext(CXStatement("7509", "23000", 2627, "duplicate key"));
  EXPECT_NE(last, nullptr);
  last = last->linkNext(CXIO("3005"));
  EXPECT_NE(last, nullptr);
  return head;
}

// Checks only what hangs behind the head, so callers test the head's own texts themselves. A
// failed ASSERT leaves this helper, not the calling test.
void expectChain(const CXObject& head) {
  const CXObject* second = head.getNext();
  ASSERT_NE(second, nullptr);
  // Elements are reached through CXObject pointers; a copy that sliced them would turn this one
  // into a plain CXObject and lose its SQL details.
  EXPECT_EQ(typeid(*second), typeid(CXStatement));
  EXPECT_EQ(second->getType(), CXObject::EX_STATEMENT);
  EXPECT_EQ(str(second->getPrefix() + second->getErrorCode()), "STMT7509");
  EXPECT_EQ(str(second->getHeader()), str(EH_STATEMENT_HEADER));
  EXPECT_EQ(str(second->getSQLState()), "23000");
  EXPECT_EQ(second->getNativeErrorCode(), 2627);
  EXPECT_EQ(str(second->getNativeMessage()), "duplicate key");
  const CXObject* third = second->getNext();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(typeid(*third), typeid(CXIO));
  EXPECT_EQ(str(third->getPrefix() + third->getErrorCode()), "IO3005");
  EXPECT_EQ(third->getNext(), nullptr);
}

TEST(ExceptionChains, CopiesKeepEveryErrorsClassAndSqlDetails) {
  const CXObject original = makeChain();
  expectChain(original);

  CXObject copied(original);
  expectChain(copied);
  // If both objects shared one chain, each destructor would free the same elements.
  EXPECT_NE(copied.getNext(), original.getNext()) << "a copy owns its own chain";

  // Starts with a different code, so reading UNKN0000 afterwards proves that the assignment
  // replaced the head's own texts and not just the chain.
  CXObject assigned("0002");
  assigned = original;
  expectChain(assigned);
  EXPECT_EQ(str(assigned.getPrefix() + assigned.getErrorCode()), "UNKN0000");

  CXObject* cloned = original.clone();
  ASSERT_NE(cloned, nullptr);
  expectChain(*cloned);
  delete cloned;

  // Rethrown by value from a handler: the copy the runtime makes keeps the details too.
  try {
    try {
      throw makeChain();
    } catch (CXObject& e) {
      // Copies the caught error into a new local, so the chain is duplicated once more before the
      // second throw hands it to the outer handler.
      CXObject again = e;
      throw again;
    }
  } catch (CXObject& e) {
    expectChain(e);
  }

  // A SQL error at the head keeps its details when copied.
  CXStatement statement("42S02", 208, "no such table");
  CXStatement statementCopy(statement);
  EXPECT_EQ(str(statementCopy.getSQLState()), "42S02");
  EXPECT_EQ(statementCopy.getNativeErrorCode(), 208);
}

TEST(ExceptionChains, AssigningAMemberOfTheOwnChain) {
  CXObject head = makeChain();
  // Copying into a CXObject drops the statement class of this element but still duplicates its
  // tail, which must outlive the assignment below.
  const CXObject member = *head.getNext();  // a plain copy of the statement error and its tail
  // The source is part of the chain being replaced. Freeing the old chain before copying from it
  // would read released memory. The result is one element shorter: STMT7509 at the head, IO3005
  // behind it, then the end.
  head = *head.getNext();
  EXPECT_EQ(str(head.getPrefix() + head.getErrorCode()), "STMT7509");
  ASSERT_NE(head.getNext(), nullptr);
  EXPECT_EQ(str(head.getNext()->getPrefix() + head.getNext()->getErrorCode()), "IO3005");
  EXPECT_EQ(head.getNext()->getNext(), nullptr);
  EXPECT_EQ(str(member.getNext()->getErrorCode()), "3005");
  // Going through a reference keeps compilers from warning about a literal head = head.
  CXObject& alias = head;
  head = alias;  // self-assignment changes nothing
  EXPECT_EQ(str(head.getErrorCode()), "7509");
}

TEST(ExceptionChains, LongChainsCopyAndDestroyWithoutRecursion) {
  // Far longer than a thread's stack could hold recursive copies or destructors of.
  constexpr int kLength = 300000;
  CXObject head("0001");
  CXObject* last = &head;
  const CXObject warning;
  // Appending at the last element keeps the build linear, since the chain is not walked from the
  // head each time. The loop stops at the first failed link, and the assertion after it reports
  // that.
  for (int i = 0; i < kLength && last; ++i) last = last->linkNext(warning);
  ASSERT_NE(last, nullptr);
  {
    CXObject copy(head);
    int length = 0;
    for (const CXObject* e = copy.getNext(); e; e = e->getNext()) ++length;
    EXPECT_EQ(length, kLength);
  }
  // Measured while head and its chain are alive and the first copy is gone, so the figure must
  // return to exactly this value once the second copy is destroyed.
  const uint32_t before = KZLmemBytesInUse();
  { CXObject another(head); }
  EXPECT_EQ(KZLmemBytesInUse(), before) << "destroying a copy frees its whole chain";
}

TEST(ExceptionChains, ExhaustedMemoryShortensTheCopiedChain) {
  CXObject head = makeChain();
  // Includes head's own chain; whatever remains above this figure after the block was leaked by
  // the interrupted copy.
  const uint32_t before = KZLmemBytesInUse();
  {
    // Enough for the head's own texts and not much more: the chain's copy ends early.
    vrnk::testing::failAllocationsAfter(4);
    CXObject copy(head);
    // Switches the simulated failure off again straight after the copy, so that it cannot hit
    // later allocations.
    vrnk::testing::failAllocationsAfter(-1);
    int length = 0;
    for (const CXObject* e = copy.getNext(); e; e = e->getNext()) ++length;
    // A full copy has two elements behind its head. Either none or one is accepted, so the test
    // does not depend on the exact number of allocations an element needs.
    EXPECT_LT(length, 2);
  }
  EXPECT_EQ(KZLmemBytesInUse(), before) << "nothing of a half-made copy is left behind";
  // Built before allocations start failing, so its own texts are complete and the failure strikes
  // only the linking.
  const CXIO another("3001");
  vrnk::testing::failAllocationsAfter(0);
  EXPECT_EQ(head.linkNext(another), nullptr);
  vrnk::testing::failAllocationsAfter(-1);
  EXPECT_EQ(head.getNext()->getNext()->getNext(), nullptr) << "a failed link leaves the chain as it was";
}

}  // namespace
