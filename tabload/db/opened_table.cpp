#include "opened_table.h"

#include <algorithm>
#include <vector>

#include "column_types.h"
#include "errors.h"
#include "param_binder.h"
#include "result_row.h"
#include "sql_names.h"
#include "statement.h"

namespace tabload {

namespace {

constexpr std::string_view kKeyColumnAlias = "IBX_INTERNAL_DBKEY";

const char* const kPrimaryKeyQuery =
    "select s.RDB$FIELD_NAME from RDB$RELATION_CONSTRAINTS c "
    "join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
    "where c.RDB$RELATION_NAME = ? and c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
    "order by s.RDB$FIELD_POSITION";

const char* const kComputedColumnsQuery =
    "select rf.RDB$FIELD_NAME from RDB$RELATION_FIELDS rf "
    "join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "where rf.RDB$RELATION_NAME = ? and f.RDB$COMPUTED_BLR is not null";

// The column names a catalogue query with one parameter (the stored table name) gives.
std::vector<std::string> CatalogueColumns(Attachment& attachment, TransactionHandle& transaction, const char* query,
                                          const std::string& storedName, int dialect) {
    Statement statement;
    statement.Prepare(attachment, transaction, query, dialect);
    ParamBinder binder(statement.DescribeInput(dialect));
    const ParamValue name(storedName);  // referenced by the binder until executed
    binder.Bind(0, name, dialect, attachment, transaction);
    ResultRow row(statement.output());
    statement.Execute(transaction, dialect, binder.input());
    std::vector<std::string> columns;
    while (statement.Fetch(dialect)) columns.push_back(RightTrimmed(row.Text(0)));
    return columns;
}

}  // namespace

OpenedTable OpenTable(Attachment& attachment, TransactionHandle& transaction, const std::string& tableName,
                      int dialect) {
    if (tableName.empty()) throw EDatabaseError("Table name is missing");
    if (dialect == 1) {
        if (const std::string why = Dialect1CannotNameTable(tableName); !why.empty()) throw EDatabaseError(why);
    }
    const std::string name = TableNameForSql(tableName, dialect);
    const std::string storedName = dialect == 1 ? name : tableName;

    std::string sql = "select " + name + ".*, RDB$DB_KEY as " + std::string(kKeyColumnAlias) + " from " + name;
    const std::vector<std::string> keyColumns =
        CatalogueColumns(attachment, transaction, kPrimaryKeyQuery, storedName, dialect);
    const std::vector<std::string> computedColumns =
        CatalogueColumns(attachment, transaction, kComputedColumnsQuery, storedName, dialect);
    // Dialect 1 cannot write a quoted key column: the rows then come unordered,
    // which reading the column list does not mind.
    const bool keyWritable = dialect != 1 || std::all_of(keyColumns.begin(), keyColumns.end(), WritableUnquoted);
    if (!keyColumns.empty() && keyWritable) {
        sql += " order by ";
        for (std::size_t i = 0; i < keyColumns.size(); ++i) {
            if (i) sql += ", ";
            sql += TableNameForSql(keyColumns[i], dialect);
        }
    }

    Statement statement;
    statement.Prepare(attachment, transaction, sql, dialect);
    ResultRow row(statement.output());
    statement.Execute(transaction, dialect, nullptr);

    OpenedTable table{tableName, {}, false};
    Sqlda& output = statement.output();
    for (int i = 0; i < output.count(); ++i) {
        const XSQLVAR& var = output.var(i);
        const std::string alias(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        if (alias == kKeyColumnAlias) continue;
        const auto type = FieldTypeOf(var.sqltype, var.sqlscale, var.sqlsubtype, dialect);
        if (!type) {
            table.untypedColumns = true;
            continue;
        }
        const bool computed = std::find(computedColumns.begin(), computedColumns.end(), alias) != computedColumns.end();
        table.columns.push_back({alias, *type, var.sqllen, -var.sqlscale, computed});
    }
    statement.CloseCursor();
    return table;
}

}  // namespace tabload
