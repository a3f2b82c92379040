#pragma once
// The import's target table: opening it gives the column list and starts the
// transaction it works in.
#include <string>
#include <string_view>
#include <vector>

#include "table_columns.h"

namespace tabload {

class TIBDatabase;
class TIBTransaction;

class TIBTable {
public:
    TIBTable(TIBDatabase& database, TIBTransaction& transaction);

    std::string TableName;

    /// Fails for an empty name; connects and starts the transaction when needed.
    void Open();
    void Close() noexcept;
    bool Active() const noexcept { return active_; }

    /// One entry per column that has a field type, in the table's column order.
    const ColumnList& FieldDefs() const noexcept { return fieldDefs_; }
    /// The table has columns that FieldDefs leaves out (arrays and other types
    /// without a field type).
    bool HasColumnsWithoutFieldType() const noexcept { return untypedColumns_; }
    /// The table name as the statements of this table write it (by the dialect in force).
    std::string QuotedTableName() const;

private:
    /// The column names a catalogue query with one parameter (the stored table name) gives.
    std::vector<std::string> CatalogueColumns(const char* query, const std::string& storedName, int dialect);

    TIBDatabase& database_;
    TIBTransaction& transaction_;
    ColumnList fieldDefs_;
    bool untypedColumns_ = false;
    bool active_ = false;
};

}  // namespace tabload
