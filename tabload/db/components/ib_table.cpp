#include "ib_table.h"

#include <algorithm>

#include "column_types.h"
#include "sql_names.h"
#include "statement.h"
#include "errors.h"
#include "ib_database.h"
#include "ib_transaction.h"
#include "param_binder.h"
#include "result_row.h"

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

}  // namespace

TIBTable::TIBTable(TIBDatabase& database, TIBTransaction& transaction)
    : database_(database), transaction_(transaction) {}

std::string TIBTable::QuotedTableName() const { return TableNameForSql(TableName, database_.SQLDialect()); }

void TIBTable::Close() noexcept {
    active_ = false;
    fieldDefs_.clear();
    untypedColumns_ = false;
}

std::vector<std::string> TIBTable::CatalogueColumns(const char* query, const std::string& storedName, int dialect) {
    Attachment& attachment = database_.attachment();
    Statement statement;
    statement.Prepare(attachment, transaction_.handle(), query, dialect);
    ParamBinder binder(statement.DescribeInput(dialect));
    const ParamValue name(storedName);  // referenced by the binder until executed
    binder.Bind(0, name, dialect, attachment, transaction_.handle());
    ResultRow row(statement.output());
    statement.Execute(transaction_.handle(), dialect, binder.input());
    std::vector<std::string> columns;
    while (statement.Fetch(dialect)) columns.push_back(RightTrimmed(row.Text(0)));
    return columns;
}

void TIBTable::Open() {
    Close();
    if (TableName.empty()) throw EDatabaseError("Table name is missing");
    if (!database_.Connected()) database_.Open();
    if (!transaction_.InTransaction()) transaction_.StartTransaction();
    const int dialect = database_.SQLDialect();
    const std::string name = TableNameForSql(TableName, dialect);
    const std::string storedName = dialect == 1 ? name : TableName;

    std::string sql = "select " + name + ".*, RDB$DB_KEY as " + std::string(kKeyColumnAlias) + " from " + name;
    const std::vector<std::string> keyColumns = CatalogueColumns(kPrimaryKeyQuery, storedName, dialect);
    const std::vector<std::string> computedColumns = CatalogueColumns(kComputedColumnsQuery, storedName, dialect);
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
    statement.Prepare(database_.attachment(), transaction_.handle(), sql, dialect);
    ResultRow row(statement.output());
    statement.Execute(transaction_.handle(), dialect, nullptr);

    std::vector<TFieldDef> defs;
    bool untyped = false;
    Sqlda& output = statement.output();
    for (int i = 0; i < output.count(); ++i) {
        const XSQLVAR& var = output.var(i);
        const std::string alias(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
        if (alias == kKeyColumnAlias) continue;
        const auto type = FieldTypeOf(var.sqltype, var.sqlscale, var.sqlsubtype, dialect);
        if (!type) {
            untyped = true;
            continue;
        }
        const bool computed = std::find(computedColumns.begin(), computedColumns.end(), alias) != computedColumns.end();
        defs.push_back({alias, *type, var.sqllen, -var.sqlscale, computed});
    }
    statement.CloseCursor();
    fieldDefs_ = std::move(defs);
    untypedColumns_ = untyped;
    active_ = true;
}

}  // namespace tabload
