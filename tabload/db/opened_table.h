#pragma once
// Opening the import's target table: its column list, read from a select of all
// its columns the way the table was always opened.
#include <string>

#include "attachment.h"
#include "table_columns.h"
#include "transaction_handle.h"

namespace tabload {

struct OpenedTable {
    std::string name;  ///< as chosen (right-trimmed), not yet written for a statement
    /// One entry per column that has a field type, in the table's column order.
    ColumnList columns;
    /// The table has columns that `columns` leaves out (arrays and other types
    /// without a field type).
    bool untypedColumns = false;
};

/// Reads the column list of `tableName` inside `transaction`; fails for an empty
/// name or a table the dialect cannot name.
OpenedTable OpenTable(Attachment& attachment, TransactionHandle& transaction, const std::string& tableName,
                      int dialect);

}  // namespace tabload
