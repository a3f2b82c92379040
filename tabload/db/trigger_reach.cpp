#include "trigger_reach.h"

#include <deque>
#include <set>

#include "errors.h"
#include "param_binder.h"
#include "result_row.h"
#include "statement.h"

namespace tabload {

namespace {

// Per active trigger of a table: whether its source shows work outside the
// transaction, and each object it depends on with that object's kind.
const char* const kTriggersQuery =
    "select case when t.RDB$TRIGGER_SOURCE is null"
    " or position('AUTONOMOUS' in upper(t.RDB$TRIGGER_SOURCE)) > 0"
    " or position('STATEMENT' in upper(t.RDB$TRIGGER_SOURCE)) > 0 then 1 else 0 end,"
    " d.RDB$DEPENDED_ON_NAME, d.RDB$DEPENDED_ON_TYPE"
    " from RDB$TRIGGERS t left join RDB$DEPENDENCIES d"
    " on d.RDB$DEPENDENT_NAME = t.RDB$TRIGGER_NAME and d.RDB$DEPENDENT_TYPE = 2"
    " where t.RDB$RELATION_NAME = ? and coalesce(t.RDB$TRIGGER_INACTIVE, 0) = 0";

// RDB$DEPENDED_ON_TYPE values.
constexpr int kRelation = 0;
constexpr int kView = 1;
constexpr int kProcedure = 5;
constexpr int kFunction = 15;
constexpr int kPackageHeader = 18;
constexpr int kPackageBody = 19;

// A query of the whole catalogue may not take forever on a strange one.
constexpr std::size_t kMostTables = 1000;

}  // namespace

bool TriggersActOutsideTransaction(Attachment& attachment, TransactionHandle& transaction,
                                   const std::string& storedTableName, int dialect) {
    try {
        Statement statement;
        statement.Prepare(attachment, transaction, kTriggersQuery, dialect);
        Sqlda& output = statement.output();
        for (int i = 0; i < output.count(); ++i) {
            XSQLVAR& var = output.var(i);
            var.sqltype = SQL_VARYING | 1;
            var.sqlscale = 0;
            var.sqllen = 256;
        }
        const ResultRow row(output);
        ParamBinder binder(statement.DescribeInput(dialect));

        std::set<std::string> seen{storedTableName};
        std::deque<std::string> tables{storedTableName};
        while (!tables.empty()) {
            if (seen.size() > kMostTables) return true;
            const ParamValue name(tables.front());  // referenced by the binder until executed
            tables.pop_front();
            binder.Bind(0, name, dialect, attachment, transaction);
            statement.Execute(transaction, dialect, binder.input());
            bool outside = false;
            while (statement.Fetch(dialect)) {
                if (row.Text(0) == "1") outside = true;
                if (row.IsNull(1)) continue;
                const int kind = std::stoi(row.Text(2));
                if (kind == kProcedure || kind == kFunction || kind == kPackageHeader || kind == kPackageBody)
                    outside = true;
                const std::string depended = RightTrimmed(row.Text(1));
                if ((kind == kRelation || kind == kView) && seen.insert(depended).second) tables.push_back(depended);
            }
            statement.CloseCursor();
            if (outside) return true;
        }
        return false;
    } catch (const EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        return true;
    }
}

}  // namespace tabload
