// ProxyJDBCDatabaseMetaData: the remote face of a connection's CJDBCDatabaseMetaData. The
// connection proxy hands it out; clients never create it by name. Methods 0-134 forward to the
// kernel member of the same name and reply one item: a boolean, an integer, a text, or a catalog
// result set that the client reads through a result-set proxy.
//
// Lifetimes. The metadata object is the connection's: when the connection proxy goes, this proxy
// answers CXVerification "5501". The catalog result sets are shared between this proxy and the
// result-set proxy made over each: a result set lives until the last of them is deleted, in
// whatever order the client deletes them, and since a catalog result set holds its rows in
// memory it outlives the connection safely.
//
// Not locked: every call runs under the server's request lock.
#pragma once

#include <memory>
#include <vector>

#include "proxyresultset.h"
#include "vrnk/jdbcmetadata.h"
#include "webproxy.h"

// The result-set proxy over a catalog result set: a ProxyJDBCResultSet that shares the result set
// with the metadata proxy that made it, so that it depends on no other proxy.
class VRNK_EXPORT ProxyJDBCCatalogResultSet : public ProxyJDBCResultSet {
 public:
  explicit ProxyJDBCCatalogResultSet(std::shared_ptr<CJDBCDatabaseResultSet> resultSet);
  ~ProxyJDBCCatalogResultSet() override;

 private:
  std::shared_ptr<CJDBCDatabaseResultSet> m_shared;
};

class VRNK_EXPORT ProxyJDBCDatabaseMetaData : public WebProxy {
 public:
  static constexpr int kMethodCount = 135;

  ProxyJDBCDatabaseMetaData();
  // Serves `metaData` (not owned).
  explicit ProxyJDBCDatabaseMetaData(CJDBCDatabaseMetaData* metaData);
  // The served object from element 0 of `objects` (null when there is none); the int is ignored.
  ProxyJDBCDatabaseMetaData(int ignored, CKZLPtrArray* objects);
  // Drops this proxy's share of each catalog result set, in the order they were made.
  ~ProxyJDBCDatabaseMetaData() override;

  int invoke(int method, WebArgs& args) override;

  CJDBCDatabaseMetaData* getMetaData() const { return m_metaData; }
  // The catalog results so far, in order; a query that gave no result set holds null.
  const std::vector<std::shared_ptr<CJDBCDatabaseResultSet>>& getResultSets() const {
    return m_resultSets;
  }

 protected:
  void ownerGone() override { m_metaData = nullptr; }

 private:
  void call(int method, WebArgs& args);
  // Methods 115-131.
  void catalogQuery(int method, WebArgs& args);
  // Keeps the result set (also a null one) and replies it: null as one void item, otherwise the
  // id of a new result-set proxy sharing it, then its metadata block.
  void replyCatalog(CJDBCDatabaseResultSet* resultSet);

  CJDBCDatabaseMetaData* m_metaData;  // the connection's
  std::vector<std::shared_ptr<CJDBCDatabaseResultSet>> m_resultSets;
};
