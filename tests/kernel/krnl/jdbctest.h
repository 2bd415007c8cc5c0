// A working directory with an SQLite database and its data-source file for the JDBC kernel tests,
// plus a reference handle that reads the same file through the sqlite3 library itself.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testutil.h"
#include "vrnk/kzlsession.h"
#include "vrnk/kzlstatement.h"
#include "vrnk/valuetypes.h"

namespace jdbctest {

namespace fs = std::filesystem;

// The rows of a query read by the sqlite3 library itself, each cell as text ("NULL" for NULL),
// cells separated by "|".
inline std::vector<std::string> textRows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (c) row += "|";
      const unsigned char* t = sqlite3_column_text(s, c);
      row += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  return rows;
}

class KernelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vrnk-jdbc-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    makeDatabase("test.db");
    dsn = "[test]\nEngine=sqlite\nDatabase=test.db\nOpen=1\n";
  }
  void TearDown() override {
    if (ref) sqlite3_close(ref);
    session.Close();
    fs::remove_all(dir);
  }

  // A new empty database file below the working directory.
  void makeDatabase(const std::string& name) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / name).c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  void openSession() {
    spit(dir / "vrnkdsn.ini", dsn);
    ASSERT_EQ(session.Open(dir.c_str(), CKZLServerSession::kModeServer), 0);
  }
  std::unique_ptr<CJDBCConnection> connect(const char* database = "test.db", const char* user = "",
                                           const char* password = "") {
    if (!session.isOpen()) openSession();
    return std::make_unique<CJDBCConnection>(&session, CKZLString("sqlite"), CKZLString(""),
                                             CKZLString(database), CKZLString(user), CKZLString(password), 1);
  }
  // Runs statements on the reference handle.
  void refExec(const std::string& sql) {
    if (!ref) {
      ASSERT_EQ(sqlite3_open((dir / "test.db").c_str(), &ref), SQLITE_OK);
    }
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(ref, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }
  // The rows of a query on the reference handle (textRows).
  std::vector<std::string> refRows(const std::string& sql) {
    if (!ref) {
      EXPECT_EQ(sqlite3_open((dir / "test.db").c_str(), &ref), SQLITE_OK);
    }
    return textRows(ref, sql);
  }
  std::string refOne(const std::string& sql) {
    const auto rows = refRows(sql);
    return rows.empty() ? "no row" : rows[0];
  }

  fs::path dir;
  std::string dsn;
  CKZLServerSession session;
  sqlite3* ref = nullptr;
};

// The kernel fixture with a connection to the test database and a plain statement on it.
class StatementFixture : public KernelFixture {
 protected:
  void SetUp() override {
    KernelFixture::SetUp();
    conn = connect();
    stmt = conn->createStatement();
  }
  std::unique_ptr<CJDBCConnection> conn;
  CJDBCStatement* stmt = nullptr;
};

// What a call raises as prefix and code ("RSET8004"), with its native code when it is an SQL
// error ("STMT7509/5").
template <class F>
std::string raisedWithNative(F&& call) {
  try {
    call();
  } catch (CXObject& e) {
    std::string key = std::string(e.getPrefix()) + std::string(e.getErrorCode());
    if (e.getNativeErrorCode()) key += "/" + std::to_string(e.getNativeErrorCode());
    return key;
  }
  return "nothing raised";
}

}  // namespace jdbctest
