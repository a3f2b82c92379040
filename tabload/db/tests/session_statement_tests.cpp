// Opening the target table, running statements with parameters, transactions.
#include <span>

#include "errors.h"
#include "session_fixture.h"

namespace tabload::test {
namespace {

const char* const kAllKinds = R"(
create table KINDS (
  ID integer not null primary key,
  SI smallint, BI bigint, N4 numeric(18,4), N2 numeric(9,2), N6 numeric(18,6),
  DP double precision, FL float, VC varchar(5), CH char(3),
  DT date, TM time, TS timestamp, BT blob sub_type text, BB blob sub_type binary,
  BO boolean, TWICE computed by (ID * 2)
);
create table WITH_ARRAY (A integer, ARR integer[3], B varchar(10));
create table "Mixed" (X integer);
)";

using FT = TFieldType;

std::vector<TFieldType> Types(const std::vector<TFieldDef>& defs) {
    std::vector<TFieldType> types;
    for (const auto& def : defs) types.push_back(def.type);
    return types;
}

TEST_F(SessionTest, OpeningATableGivesTheColumnListAndStartsTheTransaction) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    Connect(db);
    EXPECT_FALSE(dm->InTransaction());
    const ImportTransaction table = dm->BeginImport("KINDS");
    EXPECT_TRUE(dm->InTransaction());
    EXPECT_EQ(Types(table.Columns()),
              (std::vector<TFieldType>{FT::ftInteger, FT::ftSmallint, FT::ftLargeint, FT::ftBCD, FT::ftBCD,
                                       FT::ftFMTBcd, FT::ftFloat, FT::ftFloat, FT::ftString, FT::ftString,
                                       FT::ftDate, FT::ftTime, FT::ftDateTime, FT::ftMemo, FT::ftBlob,
                                       FT::ftBoolean, FT::ftLargeint}));
    EXPECT_EQ(table.Columns().front().name, "ID");
    EXPECT_EQ(table.Columns().back().name, "TWICE");  // computed columns are columns too
}

TEST_F(SessionTest, ArrayColumnIsLeftOutOfTheColumnList) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    Connect(db);
    const ImportTransaction table = dm->BeginImport("WITH_ARRAY");
    EXPECT_EQ(Types(table.Columns()), (std::vector<TFieldType>{FT::ftInteger, FT::ftString}));
    EXPECT_TRUE(table.HasColumnsWithoutFieldType());
}

TEST_F(SessionTest, MixedCaseTableOpensInDialectThreeOnly) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    Connect(db);
    EXPECT_EQ(dm->BeginImport("Mixed").TableSqlName(), "\"Mixed\"");
    dm->DisconnectDatabase();

    dm->SetSQLDialect(1);
    Connect(db);
    EXPECT_THROW(dm->BeginImport("Mixed"), EDatabaseError);  // written MIXED, which is not there
    EXPECT_FALSE(dm->InTransaction());                       // nothing left behind
}

TEST_F(SessionTest, EmptyTableNameFails) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    Connect(db);
    EXPECT_THROW(dm->BeginImport(""), EDatabaseError);
    EXPECT_FALSE(dm->InTransaction());
}

struct KindCase {
    const char* name;
    int dialect;
    const char* column;
    ParamValue value;
    std::optional<std::string> stored;  // the column cast to varchar(40) in the database
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }


class ParamKindTest : public SessionTest, public testing::WithParamInterface<KindCase> {};

TEST_P(ParamKindTest, RoundTripsThroughAnInsert) {
    const KindCase& c = GetParam();
    const char* table = c.dialect == 3 ? kAllKinds : R"(
create table KINDS (ID integer not null primary key, N4 numeric(18,4), DP double precision,
                    TS timestamp, VC varchar(5), BT blob sub_type text, SI smallint);)";
    const TestDatabase db = CreateDatabase(folder, "k.fdb", c.dialect, table);
    Connect(db);
    {
        ImportTransaction insert = dm->BeginImport("KINDS");
        insert.SetStatement(std::string("insert into KINDS (ID, ") + c.column + ")\r\nvalues (?, ?)\r\n");
        const ParamValue values[] = {std::int32_t{1}, c.value};
        EXPECT_THROW(insert.Execute(std::span(values, 1)), EDatabaseError);  // it takes two
        insert.Execute(values);
        dm->CommitIfActive();
    }
    const auto rows = QueryRows(db, std::string("select cast(") + c.column + " as varchar(40)) from KINDS",
                                c.dialect);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ParamKindTest,
    testing::Values(
        KindCase{"null", 3, "VC", NullValue{}, std::nullopt},
        KindCase{"int32_to_smallint", 3, "SI", std::int32_t{-12}, "-12"},
        KindCase{"currency_dialect3", 3, "N4", Currency{-12345678}, "-1234.5678"},
        KindCase{"currency_dialect1", 1, "N4", Currency{15000}, "1.5000"},
        KindCase{"double", 3, "DP", 0.125, "0.1250000000000000"},
        KindCase{"timestamp_with_milliseconds", 3, "TS", DateTimeValue{45000, 45'296'789'0},
                 "2023-03-15 12:34:56.7890"},
        KindCase{"timestamp_to_date", 3, "DT", DateTimeValue{2, 1}, "1900-01-01"},
        KindCase{"timestamp_to_time", 3, "TM", DateTimeValue{2, 36'000'000}, "01:00:00.0000"},
        KindCase{"text_to_varchar", 3, "VC", std::string("abc"), "abc"},
        KindCase{"empty_text_to_varchar", 3, "VC", std::string(), ""},
        KindCase{"text_to_char", 3, "CH", std::string("ab"), "ab "},
        KindCase{"text_to_blob", 3, "BT", std::string("long text"), "long text"},
        KindCase{"empty_text_to_blob_is_not_null", 3, "BT", std::string(), ""},
        KindCase{"text_to_smallint", 3, "SI", std::string("12"), "12"},
        KindCase{"empty_text_to_smallint_is_null", 3, "SI", std::string(), std::nullopt},
        KindCase{"text_to_numeric", 3, "N2", std::string("3.25"), "3.25"},
        KindCase{"text_to_bigint", 3, "BI", std::string("9000000000"), "9000000000"},
        KindCase{"text_to_boolean", 3, "BO", std::string("true"), "TRUE"},
        KindCase{"empty_text_to_date_is_null", 3, "DT", std::string(), std::nullopt},
        KindCase{"text_dialect1_blob", 1, "BT", std::string(""), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, TextLongerThanTheColumnIsRefusedAndEarlierWorkStays) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    Connect(db);
    {
        ImportTransaction insert = dm->BeginImport("KINDS");
        insert.SetStatement("insert into KINDS (ID, VC) values (?, ?)");
        insert.Execute(std::vector<ParamValue>{std::int32_t{1}, std::string("abcde")});
        EXPECT_THROW(insert.Execute(std::vector<ParamValue>{std::int32_t{2}, std::string("abcdef")}),
                     EDatabaseError);
        try {
            insert.Execute(std::vector<ParamValue>{std::int32_t{1}, std::string("x")});  // duplicate key
            FAIL() << "duplicate key accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(dm->InTransaction());
        dm->CommitIfActive();
    }
    EXPECT_EQ(QueryRows(db, "select ID, VC from KINDS").size(), 1u);
}

TEST_F(SessionTest, NullValueIsNullAndChangingTheTextPreparesTheNewOne) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    Connect(db);
    {
        ImportTransaction statements = dm->BeginImport("KINDS");
        statements.SetStatement("insert into KINDS (ID, VC) values (?, ?)");
        statements.Execute(std::vector<ParamValue>{std::int32_t{1}, std::string("a")});
        statements.Execute(std::vector<ParamValue>{std::int32_t{2}, NullValue{}});
        statements.SetStatement("");
        EXPECT_THROW(statements.Execute(), EDatabaseError);  // no text
        statements.SetStatement("delete from KINDS where ID = ?");
        statements.Execute(std::vector<ParamValue>{std::int32_t{1}});
        dm->CommitIfActive();
    }
    const auto rows = QueryRows(db, "select ID, VC from KINDS");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], std::nullopt);
}

TEST_F(SessionTest, DisconnectingCommitsAnOpenTransaction) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    Connect(db);
    ImportTransaction insert = dm->BeginImport("KINDS");
    insert.SetStatement("insert into KINDS (ID) values (7)");
    insert.Execute();
    EXPECT_TRUE(dm->InTransaction());
    dm->DisconnectDatabase();  // as releasing the session does
    EXPECT_FALSE(insert.Active());
    EXPECT_EQ(QueryRows(db, "select ID from KINDS").size(), 1u);
}

TEST_F(SessionTest, TransactionRulesAndRollback) {
    const TestDatabase db = CreateDatabase(folder, "k.fdb", 3, kAllKinds);
    EXPECT_THROW(dm->OpenImportTransaction(), EDatabaseError);  // not connected
    Connect(db);
    EXPECT_NO_THROW(dm->CommitIfActive());
    EXPECT_NO_THROW(dm->RollbackIfActive());
    dm->OpenImportTransaction();
    EXPECT_THROW(dm->OpenImportTransaction(), EDatabaseError);
    ImportTransaction insert = dm->BeginImport("KINDS");  // goes on in the transaction already open
    insert.SetStatement("insert into KINDS (ID) values (8)");
    insert.Execute();
    dm->RollbackIfActive();
    EXPECT_FALSE(dm->InTransaction());
    EXPECT_THROW(insert.Commit(), EDatabaseError);
    dm->DisconnectDatabase();
    EXPECT_TRUE(QueryRows(db, "select ID from KINDS").empty());
}

}  // namespace
}  // namespace tabload::test
