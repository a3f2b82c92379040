#include "insert_effects.h"

#include <array>
#include <deque>
#include <set>
#include <string_view>

#include "errors.h"
#include "param_binder.h"
#include "result_row.h"
#include "statement.h"

namespace tabload {

namespace {

// What an insert into a relation sets off, one row per thing it depends on:
// the kind of thing that depends ('T' a trigger or check constraint, 'D' a
// column's domain check or computed value, 'V' the view itself), its name,
// whether a trigger's source shows work that no savepoint undoes, and the object
// depended on with its kind.
const char* const kReachQuery =
    "select 'T', t.RDB$TRIGGER_NAME,"
    " case when t.RDB$TRIGGER_SOURCE is null"
    " or position('AUTONOMOUS' in upper(t.RDB$TRIGGER_SOURCE)) > 0"
    " or position('STATEMENT' in upper(t.RDB$TRIGGER_SOURCE)) > 0"
    " or position('GEN_ID' in upper(t.RDB$TRIGGER_SOURCE)) > 0"
    " or position('NEXT VALUE' in upper(t.RDB$TRIGGER_SOURCE)) > 0"
    " or position('_CONTEXT' in upper(t.RDB$TRIGGER_SOURCE)) > 0 then 1 else 0 end,"
    " d.RDB$DEPENDED_ON_NAME, d.RDB$DEPENDED_ON_TYPE"
    " from RDB$TRIGGERS t left join RDB$DEPENDENCIES d"
    " on d.RDB$DEPENDENT_NAME = t.RDB$TRIGGER_NAME and d.RDB$DEPENDENT_TYPE = 2"
    " where t.RDB$RELATION_NAME = ? and coalesce(t.RDB$TRIGGER_INACTIVE, 0) = 0"
    " union all"
    " select 'D', f.RDB$FIELD_NAME, 0, d.RDB$DEPENDED_ON_NAME, d.RDB$DEPENDED_ON_TYPE"
    " from RDB$RELATION_FIELDS f join RDB$DEPENDENCIES d"
    " on d.RDB$DEPENDENT_NAME = f.RDB$FIELD_SOURCE and d.RDB$DEPENDENT_TYPE in (3, 4)"
    " where f.RDB$RELATION_NAME = ?"
    " union all"
    " select 'V', d.RDB$DEPENDENT_NAME, 0, d.RDB$DEPENDED_ON_NAME, d.RDB$DEPENDED_ON_TYPE"
    " from RDB$DEPENDENCIES d where d.RDB$DEPENDENT_NAME = ? and d.RDB$DEPENDENT_TYPE = 1";
constexpr int kReachParameters = 3;

// Identity columns (Firebird 3 and later; older servers have none).
const char* const kIdentityQuery =
    "select RDB$FIELD_NAME from RDB$RELATION_FIELDS where RDB$RELATION_NAME = ? and RDB$IDENTITY_TYPE is not null";

// RDB$DEPENDED_ON_TYPE values.
constexpr int kRelation = 0;
constexpr int kView = 1;
constexpr int kProcedure = 5;
constexpr int kGenerator = 14;
constexpr int kFunction = 15;
constexpr int kPackageHeader = 18;
constexpr int kPackageBody = 19;

// A query of the whole catalogue may not take forever on a strange one.
constexpr std::size_t kMostTables = 1000;

// Every output as text.
void AsText(Sqlda& output) {
    for (int i = 0; i < output.count(); ++i) {
        XSQLVAR& var = output.var(i);
        var.sqltype = SQL_VARYING | 1;
        var.sqlscale = 0;
        var.sqllen = 256;
    }
}

std::string Where(std::string_view kind, const std::string& name, const std::string& relation,
                  const std::string& table) {
    std::string text = std::string(kind) + " " + name;
    if (relation != table) text += " of " + relation;
    return text;
}

class Reach {
public:
    Reach(Attachment& attachment, TransactionHandle& transaction, int dialect)
        : attachment_(attachment), transaction_(transaction), dialect_(dialect) {
        reach_.Prepare(attachment, transaction, kReachQuery, dialect);
        AsText(reach_.output());
        reachRow_.emplace(reach_.output());
        reachInput_.emplace(reach_.DescribeInput(dialect));
        try {
            identity_.Prepare(attachment, transaction, kIdentityQuery, dialect);
            AsText(identity_.output());
            identityRow_.emplace(identity_.output());
            identityInput_.emplace(identity_.DescribeInput(dialect));
        } catch (const EDatabaseError& e) {
            if (e.concernsDatabase()) throw;
            identity_.Drop();  // no identity columns on this server
        }
    }

    // What could show for one relation; the relations it reaches go to `next`.
    std::optional<std::string> Look(const std::string& relation, const std::string& table,
                                    std::set<std::string>& seen, std::deque<std::string>& next) {
        const ParamValue name(relation);  // referenced by the binder until executed
        if (identity_.prepared()) {
            identityInput_->Bind(0, name, dialect_, attachment_, transaction_);
            identity_.Execute(transaction_, dialect_, identityInput_->input());
            std::optional<std::string> found;
            if (identity_.Fetch(dialect_))
                found = Where("the identity column", RightTrimmed(identityRow_->Text(0)), relation, table);
            identity_.CloseCursor();
            if (found) return found;
        }
        for (int i = 0; i < kReachParameters; ++i) reachInput_->Bind(i, name, dialect_, attachment_, transaction_);
        reach_.Execute(transaction_, dialect_, reachInput_->input());
        std::optional<std::string> found;
        while (!found && reach_.Fetch(dialect_)) {
            const ResultRow& row = *reachRow_;
            const std::string kind = row.Text(0) == "T" ? "trigger" : row.Text(0) == "D" ? "the check of column" : "view";
            const std::string dependent = RightTrimmed(row.Text(1));
            if (row.Text(2) == "1") {
                found = Where(kind, dependent, relation, table) +
                        " (a generator, an autonomous transaction, EXECUTE STATEMENT or a context variable)";
                break;
            }
            if (row.IsNull(3)) continue;
            const int type = std::stoi(row.Text(4));
            const std::string depended = RightTrimmed(row.Text(3));
            if (type == kGenerator)
                found = Where(kind, dependent, relation, table) + " (the generator " + depended + ")";
            else if (type == kProcedure || type == kFunction || type == kPackageHeader || type == kPackageBody)
                found = Where(kind, dependent, relation, table) + " (the routine " + depended + ")";
            else if ((type == kRelation || type == kView) && seen.insert(depended).second)
                next.push_back(depended);
        }
        reach_.CloseCursor();
        return found;
    }

private:
    Attachment& attachment_;
    TransactionHandle& transaction_;
    int dialect_;
    Statement reach_;
    std::optional<ResultRow> reachRow_;
    std::optional<ParamBinder> reachInput_;
    Statement identity_;
    std::optional<ResultRow> identityRow_;
    std::optional<ParamBinder> identityInput_;
};

}  // namespace

std::optional<std::string> EffectSeenWhenAnInsertRunsTwice(Attachment& attachment, TransactionHandle& transaction,
                                                            const std::string& storedTableName, int dialect) {
    try {
        Reach reach(attachment, transaction, dialect);
        std::set<std::string> seen{storedTableName};
        std::deque<std::string> tables{storedTableName};
        while (!tables.empty()) {
            if (seen.size() > kMostTables) return "more than " + std::to_string(kMostTables) + " tables reached";
            const std::string relation = tables.front();
            tables.pop_front();
            if (auto found = reach.Look(relation, storedTableName, seen, tables)) return found;
        }
        return std::nullopt;
    } catch (const EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        return std::string("the catalogue cannot be read: ") + e.what();
    }
}

}  // namespace tabload
