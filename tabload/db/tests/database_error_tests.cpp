// What a database error carries beside its text: the status vector's codes and
// their parameters, and the text without the positions in a block of ours.
#include <algorithm>
#include <cstdlib>

#include "error_codes.h"
#include "errors.h"
#include "fb_status.h"
#include "session_fixture.h"

namespace tabload::test {
namespace {

const char* const kRefusing = R"(
create table ITEMS (ID integer not null primary key, NAME varchar(5), Q integer check (Q > 0));
create domain POSITIVE as integer check (value > 0);
create table "Mixed" ("Note" POSITIVE);
create exception E 'boom';
set term ^;
create trigger T_BI for ITEMS before insert as begin if (new.ID = 99) then exception E; end^
set term ;^
insert into ITEMS values (100, 'old', 1);
)";

bool HasCode(const EDatabaseError& error, ISC_STATUS code) {
    return std::any_of(error.codes().begin(), error.codes().end(),
                       [code](const DatabaseErrorCode& c) { return c.code == code; });
}

struct RefusalCase {
    const char* name;
    const char* statement;
    ISC_STATUS code;        // among the error's codes
    const char* column;     // the column it names as refused
    const char* textHas;
    const char* textLacks;  // nullptr: nothing to look for
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public SessionTest, public testing::WithParamInterface<RefusalCase> {};

// Embedded and through the server, whose client carries the status over the wire.
TEST_P(RefusalTest, CodesNameWhatTheTextSays) {
    const RefusalCase& c = GetParam();
    for (const bool viaServer : {false, true}) {
        SCOPED_TRACE(viaServer ? "through the server" : "embedded");
        if (viaServer && !SysdbaPassword()) {
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) ADD_FAILURE() << "no SYSDBA password handed to the tests";
            continue;
        }
        const TestDatabase db = CreateDatabase(folder, viaServer ? "rs.fdb" : "r.fdb", 3, kRefusing, viaServer);
        dialogs.loginAnswers.push_back(LoginFor(db));
        ASSERT_TRUE(dm->ConnectDatabase({viaServer ? "localhost" : "", viaServer ? db.file.string() : db.connectName,
                                         "NONE"}));
        ImportTransaction transaction = dm->BeginImport("ITEMS");
        transaction.SetStatement(c.statement);
        try {
            transaction.Execute();
            ADD_FAILURE() << "the statement was not refused";
        } catch (const EDatabaseError& e) {
            const std::string text = e.what();
            EXPECT_TRUE(HasCode(e, c.code)) << text;
            EXPECT_EQ(RefusedColumn(e), c.column) << text;
            EXPECT_NE(text.find(c.textHas), std::string::npos) << text;
            if (c.textLacks) {
                EXPECT_EQ(text.find(c.textLacks), std::string::npos) << text;
            }
            EXPECT_FALSE(RowLockedByAnother(e.codes())) << text;
            EXPECT_FALSE(LostConnection(e.codes())) << text;
        }
        transaction.Rollback();
        dm->DisconnectDatabase();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statements, RefusalTest,
    testing::Values(
        RefusalCase{"not_null_names_its_column", "insert into ITEMS (ID) values (null)", isc_not_valid, "ID",
                    "validation error for column \"ITEMS\".\"ID\"", nullptr},
        RefusalCase{"domain_check_names_the_quoted_column", "insert into \"Mixed\" values (-1)", isc_not_valid,
                    "Note", "value \"-1\"", nullptr},
        RefusalCase{"table_check_names_no_column", "insert into ITEMS values (5, 'x', -1)", isc_check_constraint,
                    "", "CHECK constraint", nullptr},
        RefusalCase{"trigger_position_stays", "insert into ITEMS values (99, 'x', 1)", isc_stack_trace, "",
                    "At trigger 'T_BI' line: ", nullptr},
        RefusalCase{"block_position_goes_with_its_error",
                    "execute block as begin\n insert into ITEMS (ID) values (null); end", isc_not_valid, "ID",
                    "value \"*** null ***\"", "At block"},
        RefusalCase{"block_position_goes_the_triggers_stays",
                    "execute block as begin\n insert into ITEMS values (99, 'x', 1); end", isc_except, "",
                    "boom\nAt trigger 'T_BI' line: ", "At block"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, ARowAnotherTransactionHoldsIsALockByItsCodes) {
    const TestDatabase db = CreateDatabase(folder, "l.fdb", 3, kRefusing);
    Connect(db);
    ScriptedDialogs holderDialogs;
    TDM1 holder(holderDialogs);
    holderDialogs.loginAnswers.push_back(LoginFor(db));
    ASSERT_TRUE(holder.ConnectDatabase({"", db.connectName, "NONE"}));
    ImportTransaction held = holder.BeginImport("ITEMS");
    held.SetStatement("update ITEMS set NAME = 'held' where ID = 100");
    held.Execute();

    dm->SetLockTimeout(1);
    ImportTransaction transaction = dm->BeginImport("ITEMS");
    transaction.SetStatement("delete from ITEMS");
    try {
        transaction.Execute();
        FAIL() << "the held row was deleted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(RowLockedByAnother(e.codes())) << e.what();
        EXPECT_TRUE(HasCode(e, isc_update_conflict)) << e.what();
        EXPECT_FALSE(e.concernsDatabase()) << e.what();
    }
}

class ServerErrorTest : public SessionTest {
protected:
    void SetUp() override {
        if (SysdbaPassword()) return;
        if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << "no SYSDBA password handed to the tests";
        GTEST_SKIP() << "no SYSDBA password handed to the tests";
    }
};

TEST_F(ServerErrorTest, AConnectionClosedUnderTheImportIsLostByItsCodes) {
    const TestDatabase db = CreateDatabase(folder, "lost.fdb", 3, kRefusing, /*viaServer=*/true);
    dialogs.loginAnswers.push_back(Login("SYSDBA", *SysdbaPassword()));
    ASSERT_TRUE(dm->ConnectDatabase({"localhost", db.file.string(), "NONE"}));
    ImportTransaction transaction = dm->BeginImport("ITEMS");
    transaction.SetStatement("insert into ITEMS values (1, 'a', 1)");
    ASSERT_TRUE(dm->AbortConnection());
    try {
        transaction.Execute();
        FAIL() << "a statement went through a closed connection";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(LostConnection(e.codes())) << e.what();
        EXPECT_TRUE(e.concernsDatabase()) << e.what();
        EXPECT_FALSE(RowLockedByAnother(e.codes())) << e.what();
    }
}

TEST(RefusedColumn, FromTheCodesElseFromTheMessage) {
    const struct {
        const char* name;
        std::vector<DatabaseErrorCode> codes;
        const char* message;
        const char* column;
    } rows[] = {
        {"codes_win_over_the_words", {{isc_not_valid, {"\"T\".\"A\"", "*** null ***"}}},
         "validation error for column \"T\".\"B\", value \"1\"", "A"},
        {"no_codes_reads_the_message", {}, "validation error for column \"T\".\"B\", value \"1\"", "B"},
        {"a_code_without_its_name_reads_the_message", {{isc_not_valid, {}}},
         "validation error for column \"T\".\"B\", value \"1\"", "B"},
        {"no_column_anywhere", {{isc_check_constraint, {"INTEG_3", "T"}}},
         "Operation violates CHECK constraint INTEG_3 on view or table T", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RefusedColumn(EDatabaseError(row.message, false, {}, row.codes)), row.column) << row.name;
}

TEST(ErrorCodes, LocksAndLostConnectionsByCode) {
    const struct {
        const char* name;
        std::vector<DatabaseErrorCode> codes;
        bool locked, lost, concernsDatabase;
    } rows[] = {
        {"update_conflict", {{isc_deadlock, {}}, {isc_update_conflict, {}}, {isc_concurrent_transaction, {"11"}}},
         true, false, false},
        {"lock_conflict_without_waiting", {{isc_lock_conflict, {}}}, true, false, false},
        {"lock_time_out", {{isc_lock_timeout, {}}}, true, false, false},
        {"network_error", {{isc_network_error, {"localhost"}}, {isc_net_read_err, {}}}, false, true, true},
        {"cancelled", {{isc_cancelled, {}}}, false, false, true},
        {"a_value_refused", {{isc_not_valid, {"\"T\".\"A\"", "1"}}}, false, false, false},
        {"no_codes", {}, false, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RowLockedByAnother(row.codes), row.locked) << row.name;
        EXPECT_EQ(LostConnection(row.codes), row.lost) << row.name;
        EXPECT_EQ(ConcernsDatabase(row.codes), row.concernsDatabase) << row.name;
    }
}

TEST(WithoutBlockPositions, DropsTheBlocksPositionsKeepsTheUsersOwn) {
    const struct {
        std::string cause, kept;
    } rows[] = {
        {"operation was cancelled\nAt block line: 31, col: 7\n(isc_dsql_fetch)", "operation was cancelled\n(isc_dsql_fetch)"},
        {"I/O error\nAt block line: 2, col: 1\nAt block line: 2, col: 80", "I/O error"},
        {"exception 1\nE\nAt trigger 'T_BI' line: 3, col: 5\nAt block line: 4, col: 1",
         "exception 1\nE\nAt trigger 'T_BI' line: 3, col: 5"},
        {"no position here", "no position here"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(WithoutBlockPositions(row.cause), row.kept) << row.cause;
}

}  // namespace
}  // namespace tabload::test
