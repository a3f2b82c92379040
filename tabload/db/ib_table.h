#pragma once
// The import's target table: opening it gives the column list and starts the
// transaction it works in.
#include <string>
#include <string_view>
#include <vector>

#include "field_type.h"

namespace tabload {

class TIBDatabase;
class TIBTransaction;

struct TFieldDef {
    std::string name;
    TFieldType type = TFieldType::ftUnknown;
    int size = 0;       ///< bytes for text, digits for numbers
    int precision = 0;  ///< decimal places (minus the scale)
    bool computed = false;  ///< COMPUTED BY: read, never written
};

/// A table name written for SQL: trimmed and upper case in dialect 1, else in
/// double quotes with inner double quotes doubled.
std::string TableNameForSql(std::string_view name, int dialect);

class TIBTable {
public:
    TIBTable(TIBDatabase& database, TIBTransaction& transaction);

    std::string TableName;

    /// Fails for an empty name; connects and starts the transaction when needed.
    void Open();
    void Close() noexcept;
    bool Active() const noexcept { return active_; }

    /// One entry per column that has a field type, in the table's column order.
    const std::vector<TFieldDef>& FieldDefs() const noexcept { return fieldDefs_; }
    /// The table name as the statements of this table write it (by the dialect in force).
    std::string QuotedTableName() const;

private:
    /// The column names a catalogue query with one parameter (the stored table name) gives.
    std::vector<std::string> CatalogueColumns(const char* query, const std::string& storedName, int dialect);

    TIBDatabase& database_;
    TIBTransaction& transaction_;
    std::vector<TFieldDef> fieldDefs_;
    bool active_ = false;
};

}  // namespace tabload
