// A statement whose rows were computed in C++ rather than run by an engine (the catalog's
// answers): it stands where an engine statement stands, so that a JDBC result set reads its rows
// through the same window, getters and metadata as a query's. Each run starts again at the first
// row. Private to libvrnkkrnl.so.
#pragma once

#include <string>
#include <vector>

#include "engine.h"

namespace vrnk::krnl {

class EngineRows final : public EngineStatement, public EngineCursor {
 public:
  struct Cell {
    Storage storage = Storage::Null;
    int64_t integer = 0;
    std::string text;
  };
  using Row = std::vector<Cell>;

  EngineRows(std::vector<EngineColumn> columns, std::vector<Row> rows);
  ~EngineRows() override;

  // No parameters: every binding raises CXRange "4002".
  int parameterCount() const override { return 0; }
  void bindNull(int parameter) override;
  void bindText(int parameter, const std::string& text) override;
  void bindInt64(int parameter, int64_t value) override;
  void bindDouble(int parameter, double value) override;
  void bindBytes(int parameter, const void* bytes, int length) override;
  void clearBindings() override {}
  EngineCursor& execute() override;
  void reset() override {}
  int64_t changedRows() const override { return 0; }
  std::string sql() const override { return std::string(); }
  int columnCount() const override { return int(m_columns.size()); }
  const EngineColumn& column(int column) const override { return m_columns[size_t(column - 1)]; }

  bool next() override;
  std::string columnLabel(int column) const override { return m_columns[size_t(column - 1)].label; }
  bool isNull(int column) const override { return cell(column).storage == Storage::Null; }
  std::string text(int column) const override;
  Storage storage(int column) const override { return cell(column).storage; }
  int64_t int64(int column) const override { return cell(column).integer; }
  double real(int column) const override { return double(cell(column).integer); }
  std::string_view bytes(int column) const override;
  void value(int column, EngineValue& out) const override;

 private:
  const Cell& cell(int column) const { return m_rows[m_current][size_t(column - 1)]; }

  std::vector<EngineColumn> m_columns;
  std::vector<Row> m_rows;
  size_t m_current = 0;
  bool m_started = false;
};

}  // namespace vrnk::krnl
