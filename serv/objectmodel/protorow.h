// Rows: a row received as a request parameter (its values read from the wire, owned by the row)
// and a row built for a reply (the values of a record or result-set row, which stay the kernel's),
// with the factory that makes an empty value object for a value wire code.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vrnk/exceptions.h"
#include "vrnk/export.h"
#include "vrnk/kzlresultset.h"
#include "vrnk/kzlstream.h"
#include "vrnk/valuetypes.h"
#include "vrnk/webprotocol.h"

// Row kinds.
enum ePROTO_ROW : int {
  ROW_VALUES = 100,     // a row with values
  ROW_NO_RECORD = 103,  // no record at that position
  ROW_END = 105,        // past the last row; carries no values
};

// One received value and the column it names; owns the value.
class VRNK_EXPORT ProtoProj : public CKZLObject {
 public:
  ProtoProj(CKZLBaseType* value, int column);
  ~ProtoProj() override;
  ProtoProj(const ProtoProj&) = delete;
  ProtoProj& operator=(const ProtoProj&) = delete;

  int getColumn() const { return m_column; }
  CKZLBaseType* getValue() const { return m_value; }

 private:
  int m_column;
  CKZLBaseType* m_value;
};

class VRNK_EXPORT ProtoRow : public WebProtocol {
 public:
  // An empty row, for reading.
  ProtoRow();
  // A reply row of a kind and row number; its values are added with addValue.
  ProtoRow(int kind, int rowNumber);
  ~ProtoRow() override;
  ProtoRow(const ProtoRow&) = delete;
  ProtoRow& operator=(const ProtoRow&) = delete;

  // Reads a row sent by a client: kind, row number and values up to the EOT. Returns 1, or 0 for
  // another object. A value that does not decode raises its class's error (CXProtocol "2504").
  int read(CKZLInputStream& s) override;
  // Writes a reply row: kind, row number, the value count and each value with its column
  // (1, 2, ...); a row of kind ROW_END writes no values. Counts one row written in the counter
  // block.
  void write(CKZLOutputStream& s) override;

  // Appends a value of a reply row (not owned; null is refused with CXVerification "5501").
  void addValue(CKZLBaseType* value);

  // Writes the row a result set stands on as a reply row of a kind and row number, exactly as a
  // row of its GetColDataObj values would be written (the same bytes, the buffer sent at the same
  // places), its values encoded straight from the result set's row. Returns false with nothing
  // written when the row must take that general way (see CJDBCResultSet::encodeCurrentRow), and
  // while objects are traced.
  static bool writeResultSetRow(CKZLOutputStream& s, CJDBCResultSet& resultSet, int kind, int rowNumber);

  // Stores the received values into the view's record at the row number, each by its column:
  // the view goes to the row (CXResultSet "8006" when it has none), then every column is checked
  // against the view's column count (CXRange "4001" outside 1 to the count) before any value is
  // stored. The record takes copies; the values stay with the row.
  template <class RelView>
  void applyTo(RelView* view) {
    if (!view) throw CXVerification("5501");
    auto* meta = view->getMetaData();
    if (!meta) throw CXVerification("5501");
    const int32_t count = int32_t(meta->getColumnCount());
    for (const auto& proj : m_received)
      if (proj->getColumn() < 1 || proj->getColumn() > count) throw CXRange("4001");
    if (!view->goTo(m_rowNumber)) throw CXResultSet("8006");
    auto* record = view->currentRecord();
    if (!record) throw CXVerification("5501");
    for (const auto& proj : m_received) {
      const unsigned short column = static_cast<unsigned short>(proj->getColumn());
      record->setObject(column, proj->getValue());
    }
  }

  int getKind() const { return m_kind; }
  int getRowNumber() const { return m_rowNumber; }
  // The values received.
  int getReceivedCount() const { return int(m_received.size()); }
  const ProtoProj& getReceived(int i) const { return *m_received.at(size_t(i)); }
  // The values of a reply row.
  int getValueCount() const { return int(m_values.size()); }

  // A new empty value of the class of a value wire code, owned by the caller; codes without a
  // class of their own give a CKZLVarChar. Raises CXMemory "1502" when memory is exhausted.
  static CKZLBaseType* newValue(int code);

 private:
  int m_kind;
  int32_t m_rowNumber;
  std::vector<std::unique_ptr<ProtoProj>> m_received;  // rows read from the wire
  std::vector<CKZLBaseType*> m_values;                 // reply rows; the kernel's
};
