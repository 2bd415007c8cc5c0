// The information wrappers over their records: bounded text fields (a text that does not fit is
// refused and the field kept), the server name reached through the database's server record,
// copies that share records but own their own fields, the long-value question, the driver column
// description, the repository's identity, the key record, and the type identities anchored in
// the library.
#include "vrnk/dbinfo.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "testutil.h"

namespace {

// A database record under a server record under an engine record, all zeroed, with a wrapper
// for each.
struct Records {
  EngineInfo engine{};
  ServerInfo server{};
  DataBaseInfo db{};
  CKZLEngineInfo engineWrapper{&engine};
  CKZLSrvrInfo serverWrapper{&server};
  CKZLDBInfo dbWrapper{&db};

  // The links are addresses of members of this same object, so a copied Records would still lead
  // into its source. The tests build one in place and pass it by reference.
  Records() {
    server.engine = &engine;
    db.server = &server;
  }
};

// One text field of a record, reached through its wrapper.
struct TextField {
  const char* name;
  size_t capacity;  // bytes of the array, terminator included
  std::function<void(Records&, const char*)> put;
  std::function<char*(Records&)> get;
  // Bypasses the wrapper and names the array directly, so a test can tell whether get hands out
  // the record's own storage.
  std::function<char*(Records&)> array;
};

// The capacities are written out as numbers instead of taken with sizeof, so resizing an array in
// a record makes the length tests below fail until its row is changed too.
std::vector<TextField> textFields() {
  return {
      {"database name", 131, [](Records& r, const char* t) { r.dbWrapper.put_DBName(t); },
       [](Records& r) { return r.dbWrapper.get_DBName(); }, [](Records& r) { return r.db.dbName; }},
      {"user name", 129, [](Records& r, const char* t) { r.dbWrapper.put_DBUserName(t); },
       [](Records& r) { return r.dbWrapper.get_DBUserName(); },
       [](Records& r) { return r.db.userName; }},
      {"user password", 129, [](Records& r, const char* t) { r.dbWrapper.put_DBUserPswd(t); },
       [](Records& r) { return r.dbWrapper.get_DBUserPswd(); },
       [](Records& r) { return r.db.userPswd; }},
      {"link name", 131, [](Records& r, const char* t) { r.dbWrapper.put_DBLinkName(t); },
       [](Records& r) { return r.dbWrapper.get_DBLinkName(); },
       [](Records& r) { return r.db.linkName; }},
      {"server name", 131, [](Records& r, const char* t) { r.serverWrapper.put_ServerName(t); },
       [](Records& r) { return r.serverWrapper.get_ServerName(); },
       [](Records& r) { return r.server.serverName; }},
      {"login name", 129, [](Records& r, const char* t) { r.serverWrapper.put_LoginName(t); },
       [](Records& r) { return r.serverWrapper.get_LoginName(); },
       [](Records& r) { return r.server.loginName; }},
      {"login password", 129, [](Records& r, const char* t) { r.serverWrapper.put_LoginPswd(t); },
       [](Records& r) { return r.serverWrapper.get_LoginPswd(); },
       [](Records& r) { return r.server.loginPswd; }},
  };
}

TEST(RecordText, FullLengthTextIsStoredInTheRecordsOwnArray) {
  for (const TextField& field : textFields()) {
    SCOPED_TRACE(field.name);
    Records r;
    // For a capacity of 131 this is 130 characters, which together with the terminator fill the
    // array exactly.
    const std::string longest(field.capacity - 1, 'n');
    field.put(r, longest.c_str());
    // Both sides are char pointers, so this compares addresses: the getter must return the array
    // itself, not a copy of its text.
    EXPECT_EQ(field.get(r), field.array(r));
    EXPECT_EQ(std::string(field.get(r)), longest);
    // An empty text is a legal value that clears the field, unlike the null pointer refused in the
    // next test.
    field.put(r, "");
    EXPECT_EQ(std::string(field.get(r)), "");
  }
}

TEST(RecordText, TextThatDoesNotFitIsRefusedAndTheFieldKept) {
  for (const TextField& field : textFields()) {
    SCOPED_TRACE(field.name);
    Records r;
    field.put(r, "kept");
    // Nothing of either record changes: neither the field nor the fields behind it.
    unsigned char db[sizeof(DataBaseInfo)];
    unsigned char server[sizeof(ServerInfo)];
    // Taken after the first put, so "kept" is part of the snapshot. Both records are saved because
    // the table mixes fields of the database and the server.
    std::memcpy(db, &r.db, sizeof db);
    std::memcpy(server, &r.server, sizeof server);
    // One character too many: with a capacity of 131, 131 characters leave no room for the
    // terminator. The second text, 524 characters long, would run far over the fields behind.
    const std::string tooLong(field.capacity, 'x');
    const std::string wayTooLong(4 * field.capacity, 'y');
    // The cast gives all three items the type const char*; a bare nullptr in the list would keep
    // the loop's type from being deduced.
    for (const char* text : {tooLong.c_str(), wayTooLong.c_str(), static_cast<const char*>(nullptr)}) {
      EXPECT_EQ(raisedKey([&] { field.put(r, text); }), "INVA4502");
      EXPECT_EQ(std::string(field.get(r)), "kept");
      EXPECT_EQ(std::memcmp(db, &r.db, sizeof db), 0);
      EXPECT_EQ(std::memcmp(server, &r.server, sizeof server), 0);
    }
  }
}

TEST(RecordText, RefusalNamesTheFieldButNeverThePassword) {
  Records r;
  // 137 characters against the 128 that fit. The run of s marks the start and the word marks the
  // tail, so quoting either end in the message is noticed.
  const std::string secret = std::string(128, 's') + "TOPSECRET";
  try {
    r.dbWrapper.put_DBUserPswd(secret.c_str());
    FAIL() << "an over-long password was taken";
  } catch (CXObject& e) {
    const std::string text(static_cast<const char*>(e.getMessage()));
    EXPECT_NE(text.find("user password"), std::string::npos) << text;
    EXPECT_EQ(text.find("TOPSECRET"), std::string::npos) << text;
    // Three letters are needed, because the field's own name, "user password", already contains
    // "ss".
    EXPECT_EQ(text.find("sss"), std::string::npos) << text;
  }
}

TEST(RecordText, DatabaseReadsItsServerNameThroughItsServerRecord) {
  Records r;
  r.serverWrapper.put_ServerName("alpha");
  EXPECT_EQ(std::string(r.dbWrapper.get_SrvrName()), "alpha");
  // An address comparison again: the database wrapper must return the server record's array, with
  // no second copy that could go stale.
  EXPECT_EQ(r.dbWrapper.get_SrvrName(), r.server.serverName);

  ServerInfo other{};
  // The wrapper is a temporary that is gone after this statement, while the text stays in the
  // record it wrapped.
  CKZLSrvrInfo(&other).put_ServerName("beta");
  r.dbWrapper.put_ServerInfo(&other);
  EXPECT_EQ(r.dbWrapper.get_SrvrInfo(), &other);
  EXPECT_EQ(std::string(r.dbWrapper.get_SrvrName()), "beta");
}

TEST(Wrappers, ActiveRequestHandleIsReleasedToNull) {
  Records r;
  int request = 0;
  // The handle is merely the address of a local variable, so releasing it may forget the pointer
  // but must not free it.
  r.dbWrapper.setActiveRequestHandle(&request);
  EXPECT_EQ(r.dbWrapper.getActiveRequestHandle(), &request);
  r.dbWrapper.releaseActiveRequestHandle();
  EXPECT_EQ(r.dbWrapper.getActiveRequestHandle(), nullptr);
}

TEST(Wrappers, CopiesShareTheRecordAndOutliveTheirSource) {
  Records r;
  // The sources live on the heap so they can be deleted before the copies are used; a copy that
  // leaned on its source would then read freed memory.
  CKZLDBInfo* db = new CKZLDBInfo(&r.db);
  CKZLSrvrInfo* server = new CKZLSrvrInfo(&r.server);
  CKZLEngineInfo* engine = new CKZLEngineInfo(&r.engine);
  db->put_CKZLSrvrInfo(server);
  server->put_CKZLEngine(engine);
  int request = 0;
  db->setActiveRequestHandle(&request);
  // The mode is a fixed run of bytes written through the getter's pointer, with no terminator
  // promised. That is why the comparison at the end gives the length explicitly.
  std::memcpy(engine->get_OpMode(), "ABCD", CKZLEngineInfo::kOpModeSize);

  CKZLDBInfo dbCopy(*db);
  CKZLSrvrInfo serverCopy(*server);
  CKZLEngineInfo engineCopy(CKZLEngineInfo{nullptr});
  // Tests assignment over a wrapper that held no record, while the two copies above go through the
  // copy constructor.
  engineCopy = *engine;
  // The source's operation mode changes after the copy; the copy keeps its own bytes.
  engine->get_OpMode()[0] = 'Z';
  delete db;
  delete server;
  delete engine;

  // Deleting the wrappers left the records alone; the copies still reach them.
  dbCopy.put_DBName("orders");
  // Written through the copy and read from the record itself, which shows that the record is
  // shared and not duplicated.
  EXPECT_EQ(std::string(r.db.dbName), "orders");
  EXPECT_EQ(dbCopy.get_DBInfo(), &r.db);
  EXPECT_EQ(dbCopy.getActiveRequestHandle(), &request);
  EXPECT_EQ(serverCopy.get_SrvrInfo(), &r.server);
  EXPECT_EQ(serverCopy.get_EngineInfo(), &r.engine);
  EXPECT_EQ(engineCopy.get_EngineInfo(), &r.engine);
  EXPECT_EQ(std::string(engineCopy.get_OpMode(), CKZLEngineInfo::kOpModeSize),
            std::string("ABCD", CKZLEngineInfo::kOpModeSize));
}

TEST(Wrappers, LongValueQuestionFollowsTheEngineOfTheServer) {
  Records r;
  EXPECT_EQ(r.dbWrapper.IsSeparateSQLReqdForBLOB(), 0);
  // The flag is set on the engine record alone; the database wrapper can find it only by going
  // from its record to the server and on to the engine.
  r.engineWrapper.put_EngineMiscFlags(DM_ENGINE_SEPARATE_BLOB_SQL);
  EXPECT_EQ(r.dbWrapper.IsSeparateSQLReqdForBLOB(), 1);
  // Missing links answer no rather than fail.
  r.server.engine = nullptr;
  // The chain is cut from the far end inwards: first the engine, then the server, and last a
  // wrapper given no record. Cutting the server first would hide the missing engine.
  EXPECT_EQ(r.dbWrapper.IsSeparateSQLReqdForBLOB(), 0);
  r.db.server = nullptr;
  EXPECT_EQ(r.dbWrapper.IsSeparateSQLReqdForBLOB(), 0);
  EXPECT_EQ(CKZLDBInfo().IsSeparateSQLReqdForBLOB(), 0);
}

TEST(Wrappers, EngineTrelkDirectoryIsThePointerGiven) {
  Records r;
  static const char dir[] = "/var/lib/trelk";
  r.engineWrapper.put_TrelkDir(dir);
  // Compares addresses, not text: the directory is not copied, so whoever sets it must keep the
  // string alive as long as it may be read.
  EXPECT_EQ(r.engineWrapper.get_TrelkDir(), dir);
}

TEST(DriverColInfo, SettersReachTheirOwnFieldsAndCopiesAreIndependent) {
  CDEDriverColInfo col;
  EXPECT_TRUE(col.getOwnerName().IsEmpty());
  EXPECT_EQ(col.getDEColInfo().length, 0);
  col.setOwnerName("owner");
  col.setTableName("orders");
  col.setColumnName("qty");
  // Each number is different, so a setter that writes its neighbour's field is caught. The
  // negative scales also show that the sign is kept.
  col.setDELength(11);
  col.setDEFlags(12);
  col.setDEPrecision(13);
  col.setDEScale(-14);
  col.setRMType(21);
  col.setRMLength(22);
  col.setRMFlags(23);
  col.setRMPrecision(24);
  col.setRMScale(-25);

  CDEDriverColInfo copy(col);
  CDEDriverColInfo assigned;
  assigned = col;
  // Changes one text and one number in the source after copying; either would show up below if a
  // copy still shared storage with it.
  col.setColumnName("changed");
  col.setRMType(99);
  for (const CDEDriverColInfo* c : {&copy, &assigned}) {
    EXPECT_EQ(std::string(c->getOwnerName()), "owner");
    EXPECT_EQ(std::string(c->getTableName()), "orders");
    EXPECT_EQ(std::string(c->getColName()), "qty");
    const DEColInfo& de = c->getDEColInfo();
    EXPECT_EQ(de.length, 11);
    EXPECT_EQ(de.flags, 12);
    EXPECT_EQ(de.precision, 13);
    EXPECT_EQ(de.scale, -14);
    const RMColInfo& rm = c->getRMColInfo();
    EXPECT_EQ(rm.type, 21);
    EXPECT_EQ(rm.length, 22);
    EXPECT_EQ(rm.flags, 23);
    EXPECT_EQ(rm.precision, 24);
    EXPECT_EQ(rm.scale, -25);
  }
}

TEST(Repository, EqualsItselfOnly) {
  CKZLRepository a;
  CKZLRepository b;
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a != a);
  // Two fresh repositories have nothing to tell them apart but their identity, so equality cannot
  // rest on comparing contents.
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(b == a);
  EXPECT_TRUE(a != b);
}

TEST(Repository, CopyKeepsSessionCountsAndArrays) {
  // A made-up address that is only carried along and compared. The test depends on construction,
  // copying and deletion never following it.
  auto* session = reinterpret_cast<CKZLServerSession*>(0x1000);
  CKZLRepository* original = new CKZLRepository(session);
  original->AddRef();
  CKZLRepository copy(*original);
  // The original goes before the copy is examined, so a copy that had merely borrowed its arrays
  // would be left with freed ones.
  delete original;
  EXPECT_EQ(copy.getSession(), session);
  // After a single AddRef the two counters read 2 and 1, so they are not interchangeable, and the
  // copy must take over each one.
  EXPECT_EQ(copy.GetNumRefs(), 2u);
  EXPECT_EQ(copy.GetTotalRefs(), 1u);
  EXPECT_TRUE(copy == copy);
}

TEST(Key, ResetScanClearsTheThirdWordOnly) {
  // Four different nonzero words make any stray change visible: 1, 2, 3, 4 must become 1, 2, 0, 4,
  // and the key assigned from must keep its 3.
  DE_Key key{{1, 2, 3, 4}};
  DE_Key other{};
  other = key;
  other.ResetScan();
  EXPECT_EQ(other.words[0], 1u);
  EXPECT_EQ(other.words[1], 2u);
  EXPECT_EQ(other.words[2], 0u);
  EXPECT_EQ(other.words[3], 4u);
  EXPECT_EQ(key.words[2], 3u);
}

// Run-time class checks across the libraries need each class's type identity and virtual table
// exported from the library that holds its key function, hidden visibility notwithstanding.
TEST(TypeIdentity, ClassesAreExportedByTheLibrary) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the test looks at
  // the copy it runs with and never loads another.
  void* library = dlopen("libvrnkdm.so", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  // These are mangled names, the length followed by the class name: CKZLDBInfo has 10 characters.
  // The prefixes _ZTI and _ZTV below select the type information and the virtual table.
  for (const char* name : {"10CKZLDBInfo", "12CKZLSrvrInfo", "14CKZLEngineInfo",
                           "16CDEDriverColInfo", "14CKZLRepository"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(dlsym(library, (std::string("_ZTI") + name).c_str()), nullptr);
    EXPECT_NE(dlsym(library, (std::string("_ZTV") + name).c_str()), nullptr);
  }
  dlclose(library);

  // Goes through the base pointer so that the casts are decided at run time: the object's own
  // class must be recognised and a sibling class must give null.
  CKZLObject* object = new CKZLSrvrInfo();
  EXPECT_NE(dynamic_cast<CKZLSrvrInfo*>(object), nullptr);
  EXPECT_EQ(dynamic_cast<CKZLDBInfo*>(object), nullptr);
  delete object;
}

}  // namespace
