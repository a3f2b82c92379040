// The client calls the import makes, from a Windows program through "gds32.dll" to
// the Firebird server on 127.0.0.1. Under Wine the library is the test-only forwarder
// to the Linux client library (client_forwarder/), which the build puts beside this
// program under that name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <thread>

#include "client_library.h"

namespace tabload::windows::test {
namespace {

static_assert(sizeof(std::tm) == 36, "the Windows runtime's struct tm, which the forwarder converts");

std::optional<std::string> SysdbaPassword() {
    const char* password = std::getenv("TABLOAD_TEST_SYSDBA_PASSWORD");
    if (!password || !*password) return std::nullopt;
    return std::string(password);
}

// Why these tests cannot reach the server, if they cannot.
std::optional<std::string> WhyNoServer() {
    if (!std::filesystem::exists(ClientLibraryBesideProgram()))
        return "the client forwarder is not built: no gds32.dll beside the test (build "
               "tabload/windows/tests/client_forwarder with CC=winegcc and configure this build "
               "with -DTABLOAD_WINE_CLIENT_FORWARDER=.../gds32.dll.so)";
    if (!SysdbaPassword()) return "no SYSDBA password handed to the tests";
    return std::nullopt;
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

constexpr const char* kSchema =
    "CREATE TABLE GOODS (ID INTEGER NOT NULL PRIMARY KEY, PRICE NUMERIC(15,2), "
    "NAME VARCHAR(20) CHARACTER SET UTF8, SOLD TIMESTAMP, NOTE BLOB SUB_TYPE 0, "
    "CONSTRAINT ID_IS_POSITIVE CHECK (ID > 0))";

// One database on the server for the whole program, created and dropped through the
// same library; the server, user firebird, writes it into /tmp.
class ServerDatabase {
public:
    static ServerDatabase& Get() {
        if (!instance_) instance_.reset(new ServerDatabase);
        return *instance_;
    }
    static void Drop() { instance_.reset(); }

    const ClientLibrary& fb() const { return fb_; }
    const std::string& name() const { return name_; }
    Login login(const std::string& charset = "UTF8") const { return {"SYSDBA", *SysdbaPassword(), charset}; }

    ~ServerDatabase() {
        if (!created_) return;
        Status status;
        isc_db_handle db = 0;
        const std::string dpb = DatabaseParameters(login());
        fb_.isc_attach_database(status.get(), static_cast<short>(name_.size()), name_.c_str(), &db,
                                static_cast<short>(dpb.size()), dpb.data());
        if (!status.failed()) fb_.isc_drop_database(status.get(), &db);
    }

private:
    ServerDatabase() : fb_(ClientLibraryBesideProgram()) {
        name_ = "127.0.0.1:/tmp/tabload-wine-client-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64()) + ".fdb";
        const std::string create = "CREATE DATABASE " + Quoted(name_) + " USER 'SYSDBA' PASSWORD " +
                                   Quoted(*SysdbaPassword()) + " DEFAULT CHARACTER SET UTF8";
        Status status;
        isc_db_handle db = 0;
        isc_tr_handle none = 0;
        fb_.isc_dsql_execute_immediate(status.get(), &db, &none, static_cast<unsigned short>(create.size()),
                                       create.c_str(), 3, nullptr);
        Check(fb_, status, "CREATE DATABASE");
        created_ = true;
        fb_.isc_detach_database(status.get(), &db);
        Check(fb_, status, "isc_detach_database");

        Connection connection(fb_, name_, login());
        Transaction transaction(connection);
        fb_.isc_dsql_execute_immediate(status.get(), connection.handle(), transaction.handle(),
                                       static_cast<unsigned short>(std::strlen(kSchema)), kSchema, 3, nullptr);
        Check(fb_, status, kSchema);
        transaction.Commit();
    }

    ClientLibrary fb_;
    std::string name_;
    bool created_ = false;
    static std::unique_ptr<ServerDatabase> instance_;
};
std::unique_ptr<ServerDatabase> ServerDatabase::instance_;

class DropDatabaseAtEnd : public testing::Environment {
public:
    void TearDown() override { ServerDatabase::Drop(); }
};
[[maybe_unused]] testing::Environment* const kDropAtEnd = testing::AddGlobalTestEnvironment(new DropDatabaseAtEnd);

// Skips, or with TABLOAD_REQUIRE_SERVER fails, when the server cannot be reached.
template <typename Base>
class ServerFixture : public Base {
protected:
    void SetUp() override {
        if (const auto why = WhyNoServer()) {
            if (std::getenv("TABLOAD_REQUIRE_SERVER")) FAIL() << *why;
            GTEST_SKIP() << *why;
        }
        db = &ServerDatabase::Get();
    }
    const ClientLibrary& fb() const { return db->fb(); }
    Connection Attach(const std::string& charset = "UTF8") const { return Connection(fb(), db->name(), db->login(charset)); }

    ServerDatabase* db = nullptr;
};

using ClientLibraryTest = ServerFixture<testing::Test>;

std::tm Tm(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Nothing the encoding reads: values it must not be misled by.
    tm.tm_wday = 99;
    tm.tm_yday = 999;
    tm.tm_isdst = -1;
    return tm;
}

// A decoded struct tm with bytes after it that the decoding must leave alone.
struct GuardedTm {
    std::tm tm;
    unsigned char guard[32];
    GuardedTm() {
        std::memset(&tm, 0x5A, sizeof tm);
        std::memset(guard, 0xA5, sizeof guard);
    }
    bool GuardIntact() const {
        for (const unsigned char byte : guard)
            if (byte != 0xA5) return false;
        return true;
    }
};

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

ISC_INT64 Int64Of(const XSQLVAR& var) {
    ISC_INT64 value;
    std::memcpy(&value, var.sqldata, sizeof value);
    return value;
}

template <typename T>
void SetScalar(XSQLVAR& var, const T& value) {
    std::memcpy(var.sqldata, &value, sizeof value);
    *var.sqlind = 0;
}

// ---- The import's insert: each column type through the library and back.

struct InsertRow {
    const char* name;
    const char* charset;
    ISC_LONG id;
    ISC_INT64 priceCents;
    const char* priceAsServerReads;
    std::string text;          // in the connection's character set
    std::string textAsStored;  // UTF-8, as the server keeps it
    std::tm sold;
    const char* soldAsServerReads;
    int soldWeekday;
    int soldYearDay;
    std::string note;
};

void PrintTo(const InsertRow& row, std::ostream* out) { *out << row.name; }

const InsertRow kInsertRows[] = {
    {"ascii_text_leap_day", "CP943C", 1, 1234, "12.34", "Widget", "Widget", Tm(2024, 2, 29, 13, 45, 10),
     "2024-02-29 13:45:10.0000", 4, 59, "plain bytes"},
    {"half_width_kana_negative_cent", "SJIS_0208", 2, -1, "-0.01", "\xB6\xC0\xB6\xC5",
     "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85", Tm(1999, 12, 31, 23, 59, 59), "1999-12-31 23:59:59.0000",
     5, 364, std::string("\0\1\2\377", 4)},
    {"kanji_largest_price_blob_of_many_segments", "SJIS_0208", 3, 999999999999999, "9999999999999.99",
     "\x93\xFA\x96\x7B\x8C\xEA", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", Tm(1900, 1, 1, 0, 0, 0),
     "1900-01-01 00:00:00.0000", 1, 0, Pattern(100000)},
    // ① and ㈱ are NEC extensions, 髙 and 﨑 IBM extensions of code page 932.
    {"cp943c_extensions_smallest_price_after_2038", "CP943C", 4, -999999999999999, "-9999999999999.99",
     "\x87\x40\x87\x8A\xFB\xFC\xFA\xB1", "\xE2\x91\xA0\xE3\x88\xB1\xE9\xAB\x99\xEF\xA8\x91",
     Tm(2038, 1, 19, 3, 14, 8), "2038-01-19 03:14:08.0000", 2, 18, ""},
};

class InsertRoundTrip : public ServerFixture<testing::TestWithParam<InsertRow>> {};

TEST_P(InsertRoundTrip, ValuesArriveAsTheServerReadsThemAndComeBack) {
    const InsertRow& row = GetParam();
    Connection connection = Attach(row.charset);
    {
        Transaction transaction(connection);
        Statement insert(connection);
        insert.Prepare(transaction, "INSERT INTO GOODS (ID, PRICE, NAME, SOLD, NOTE) VALUES (?, ?, ?, ?, ?)");
        ASSERT_EQ(insert.in.count(), 5);
        EXPECT_EQ(insert.in[0].sqltype & ~1, SQL_LONG);
        EXPECT_EQ(insert.in[1].sqltype & ~1, SQL_INT64);
        EXPECT_EQ(insert.in[1].sqlscale, -2);
        EXPECT_EQ(insert.in[2].sqltype & ~1, SQL_VARYING);
        EXPECT_EQ(insert.in[3].sqltype & ~1, SQL_TIMESTAMP);
        EXPECT_EQ(insert.in[4].sqltype & ~1, SQL_BLOB);

        SetScalar(insert.in[0], row.id);
        SetScalar(insert.in[1], row.priceCents);
        SetText(insert.in[2], row.text);
        ISC_TIMESTAMP sold{};
        fb().isc_encode_timestamp(&row.sold, &sold);
        SetScalar(insert.in[3], sold);
        SetScalar(insert.in[4], WriteBlob(connection, transaction, row.note));
        insert.Execute(transaction);
        transaction.Commit();
    }

    Transaction transaction(connection);
    Statement select(connection);
    select.Prepare(transaction,
                   "SELECT ID, PRICE, NAME, SOLD, NOTE, CAST(PRICE AS VARCHAR(30)), CAST(SOLD AS VARCHAR(30)), "
                   "CAST(NAME AS VARCHAR(80) CHARACTER SET OCTETS) FROM GOODS WHERE ID = ?");
    ASSERT_EQ(select.out.count(), 8);
    EXPECT_EQ(select.out[1].sqlscale, -2);
    SetScalar(select.in[0], row.id);
    select.Execute(transaction);
    ASSERT_TRUE(select.Fetch());

    ISC_LONG id;
    std::memcpy(&id, select.out[0].sqldata, sizeof id);
    EXPECT_EQ(id, row.id);
    EXPECT_EQ(Int64Of(select.out[1]), row.priceCents);
    EXPECT_EQ(TextOf(select.out[2]), row.text);
    GuardedTm sold;
    fb().isc_decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(select.out[3].sqldata), &sold.tm);
    EXPECT_EQ(sold.tm.tm_year, row.sold.tm_year);
    EXPECT_EQ(sold.tm.tm_mon, row.sold.tm_mon);
    EXPECT_EQ(sold.tm.tm_mday, row.sold.tm_mday);
    EXPECT_EQ(sold.tm.tm_hour, row.sold.tm_hour);
    EXPECT_EQ(sold.tm.tm_min, row.sold.tm_min);
    EXPECT_EQ(sold.tm.tm_sec, row.sold.tm_sec);
    EXPECT_EQ(sold.tm.tm_wday, row.soldWeekday);
    EXPECT_EQ(sold.tm.tm_yday, row.soldYearDay);
    EXPECT_TRUE(sold.GuardIntact()) << "the decoding wrote past the Windows struct tm";
    ISC_QUAD note;
    std::memcpy(&note, select.out[4].sqldata, sizeof note);
    EXPECT_EQ(ReadBlob(connection, transaction, note), row.note);
    EXPECT_EQ(TextOf(select.out[5]), row.priceAsServerReads);
    EXPECT_EQ(TextOf(select.out[6]), row.soldAsServerReads);
    EXPECT_EQ(TextOf(select.out[7]), row.textAsStored);
    EXPECT_FALSE(select.Fetch());
}

INSTANTIATE_TEST_SUITE_P(Rows, InsertRoundTrip, testing::ValuesIn(kInsertRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A refused line: its codes and the client's words, and the transaction goes on.

struct RefusedRow {
    const char* name;
    std::optional<ISC_LONG> acceptedBefore;  // a line that goes in first
    std::optional<ISC_LONG> id;              // NULL when empty
    std::string text;
    ISC_STATUS code;
    ISC_LONG sqlcode;
    const char* words;  // found in what fb_interpret gives
    ISC_LONG acceptedAfter;
};

void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }

const RefusedRow kRefusedRows[] = {
    {"duplicate_key", 110, 110, "twice", isc_unique_key_violation, -803,
     "violation of PRIMARY or UNIQUE KEY constraint", 111},
    {"null_in_not_null_column", std::nullopt, std::nullopt, "no id", isc_not_valid, -625,
     "validation error for column \"GOODS\".\"ID\"", 121},
    {"text_longer_than_its_column", std::nullopt, 130, std::string(21, 'x'), isc_arith_except, -802,
     "string right truncation", 131},
    {"check_constraint", std::nullopt, -5, "negative", isc_check_constraint, -297,
     "Operation violates CHECK constraint ID_IS_POSITIVE", 141},
};

class RefusedLine : public ServerFixture<testing::TestWithParam<RefusedRow>> {};

TEST_P(RefusedLine, GivesItsCodesAndWordsAndTheRestIsCommitted) {
    const RefusedRow& row = GetParam();
    Connection connection = Attach("CP943C");
    Transaction transaction(connection);
    Statement insert(connection);
    insert.Prepare(transaction, "INSERT INTO GOODS (ID, NAME) VALUES (?, ?)");
    ASSERT_EQ(insert.in.count(), 2);
    // NOT NULL: described without the nullable flag, which a NULL needs.
    insert.in[0].sqltype |= 1;
    const auto line = [&](std::optional<ISC_LONG> id, const std::string& text, Status& status) {
        if (id) {
            SetScalar(insert.in[0], *id);
        } else {
            *insert.in[0].sqlind = -1;
        }
        SetText(insert.in[1], text);
        insert.Execute(transaction, status);
    };
    Status status;
    if (row.acceptedBefore) {
        line(row.acceptedBefore, "first", status);
        Check(fb(), status, "the line before");
    }
    line(row.id, row.text, status);
    ASSERT_TRUE(status.failed()) << "the line went in";
    EXPECT_EQ(status.code(), row.code) << Interpret(fb(), status);
    EXPECT_EQ(fb().isc_sqlcode(status.values), row.sqlcode);
    EXPECT_NE(Interpret(fb(), status).find(row.words), std::string::npos) << Interpret(fb(), status);

    Status after;
    line(row.acceptedAfter, "after", after);
    Check(fb(), after, "the line after");
    transaction.Commit();

    Transaction reading(connection);
    Statement count(connection);
    count.Prepare(reading, "SELECT COUNT(*), MIN(NAME), MAX(NAME) FROM GOODS WHERE ID BETWEEN ? AND ?");
    SetScalar(count.in[0], row.acceptedAfter - 9);
    SetScalar(count.in[1], row.acceptedAfter);
    count.Execute(reading);
    ASSERT_TRUE(count.Fetch());
    EXPECT_EQ(Int64Of(count.out[0]), row.acceptedBefore ? 2 : 1);
    EXPECT_EQ(TextOf(count.out[1]), "after");
    EXPECT_EQ(TextOf(count.out[2]), row.acceptedBefore ? "first" : "after");
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedLine, testing::ValuesIn(kRefusedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- struct tm both ways: what the server reads of an encoded value, and a value
// the server encoded, decoded.

enum class TmKind { Timestamp, Date, Time };

struct TmRow {
    const char* name;
    TmKind kind;
    std::tm value;
    const char* asServerReads;
    int weekday;  // -1: not decoded for this kind
    int yearDay;
};

void PrintTo(const TmRow& row, std::ostream* out) { *out << row.name; }

const TmRow kTmRows[] = {
    {"timestamp_leap_day", TmKind::Timestamp, Tm(2024, 2, 29, 13, 45, 10), "2024-02-29 13:45:10.0000", 4, 59},
    {"timestamp_before_1970", TmKind::Timestamp, Tm(1900, 1, 1, 0, 0, 0), "1900-01-01 00:00:00.0000", 1, 0},
    {"timestamp_after_2038", TmKind::Timestamp, Tm(2038, 1, 19, 3, 14, 8), "2038-01-19 03:14:08.0000", 2, 18},
    {"date_end_of_year", TmKind::Date, Tm(1999, 12, 31, 0, 0, 0), "1999-12-31", 5, 364},
    {"time_last_second", TmKind::Time, Tm(1970, 1, 1, 23, 59, 59), "23:59:59.0000", -1, -1},
};

class StructTm : public ServerFixture<testing::TestWithParam<TmRow>> {};

TEST_P(StructTm, EncodedAsTheServerReadsItAndDecodedFieldByField) {
    const TmRow& row = GetParam();
    const char* type = row.kind == TmKind::Timestamp ? "TIMESTAMP" : row.kind == TmKind::Date ? "DATE" : "TIME";
    Connection connection = Attach();
    Transaction transaction(connection);
    Statement select(connection);
    select.Prepare(transaction, std::string("SELECT CAST(CAST(? AS ") + type + ") AS VARCHAR(30)), CAST(" +
                                    Quoted(row.asServerReads) + " AS " + type + ") FROM RDB$DATABASE");
    GuardedTm decoded;
    switch (row.kind) {
        case TmKind::Timestamp: {
            ISC_TIMESTAMP value{};
            fb().isc_encode_timestamp(&row.value, &value);
            SetScalar(select.in[0], value);
            break;
        }
        case TmKind::Date: {
            ISC_DATE value{};
            fb().isc_encode_sql_date(&row.value, &value);
            SetScalar(select.in[0], value);
            break;
        }
        case TmKind::Time: {
            ISC_TIME value{};
            fb().isc_encode_sql_time(&row.value, &value);
            SetScalar(select.in[0], value);
            break;
        }
    }
    select.Execute(transaction);
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(TextOf(select.out[0]), row.asServerReads);

    switch (row.kind) {
        case TmKind::Timestamp:
            fb().isc_decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(select.out[1].sqldata), &decoded.tm);
            break;
        case TmKind::Date:
            fb().isc_decode_sql_date(reinterpret_cast<const ISC_DATE*>(select.out[1].sqldata), &decoded.tm);
            break;
        case TmKind::Time:
            fb().isc_decode_sql_time(reinterpret_cast<const ISC_TIME*>(select.out[1].sqldata), &decoded.tm);
            break;
    }
    EXPECT_TRUE(decoded.GuardIntact()) << "the decoding wrote past the Windows struct tm";
    if (row.kind != TmKind::Time) {
        EXPECT_EQ(decoded.tm.tm_year, row.value.tm_year);
        EXPECT_EQ(decoded.tm.tm_mon, row.value.tm_mon);
        EXPECT_EQ(decoded.tm.tm_mday, row.value.tm_mday);
        EXPECT_EQ(decoded.tm.tm_wday, row.weekday);
        EXPECT_EQ(decoded.tm.tm_yday, row.yearDay);
    }
    if (row.kind != TmKind::Date) {
        EXPECT_EQ(decoded.tm.tm_hour, row.value.tm_hour);
        EXPECT_EQ(decoded.tm.tm_min, row.value.tm_min);
        EXPECT_EQ(decoded.tm.tm_sec, row.value.tm_sec);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StructTm, testing::ValuesIn(kTmRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The rest of what the database layer calls.

TEST_F(ClientLibraryTest, EveryEntryPointOfTheDatabaseLayerIsExported) {
    const char* const names[] = {
#define TABLOAD_NAME(name) #name,
        TABLOAD_DATABASE_LAYER_CALLS(TABLOAD_NAME)
#undef TABLOAD_NAME
    };
    for (const char* name : names) EXPECT_NE(GetProcAddress(fb().module(), name), nullptr) << name;
}

TEST_F(ClientLibraryTest, DatabaseInfoGivesTheDialectAndTheOnDiskVersion) {
    Connection connection = Attach();
    const char requests[] = {isc_info_db_sql_dialect, isc_info_ods_version, isc_info_end};
    char answer[64] = {};
    Status status;
    fb().isc_database_info(status.get(), connection.handle(), sizeof requests, requests, sizeof answer, answer);
    Check(fb(), status, "isc_database_info");
    std::optional<ISC_LONG> dialect, ods;
    for (const char* at = answer; *at != isc_info_end && at < answer + sizeof answer;) {
        const char answered = *at++;
        const short length = static_cast<short>(fb().isc_vax_integer(at, 2));
        at += 2;
        const ISC_LONG value = fb().isc_vax_integer(at, length);
        at += length;
        if (answered == isc_info_db_sql_dialect) dialect = value;
        if (answered == isc_info_ods_version) ods = value;
    }
    EXPECT_EQ(dialect, 3);
    EXPECT_EQ(ods, 12) << "Firebird 3 writes on-disk structure 12";
}

TEST_F(ClientLibraryTest, ReadOnlyTransactionParametersArriveAndRefuseTheInsert) {
    Connection connection = Attach();
    const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    Transaction transaction(connection, std::string_view(tpb, sizeof tpb));
    Statement insert(connection);
    insert.Prepare(transaction, "INSERT INTO GOODS (ID) VALUES (300)");
    Status status;
    insert.Execute(transaction, status);
    ASSERT_TRUE(status.failed());
    EXPECT_EQ(status.code(), isc_read_only_trans) << Interpret(fb(), status);
    EXPECT_EQ(fb().isc_sqlcode(status.values), -817);
}

TEST_F(ClientLibraryTest, OneTransactionOverTwoAttachmentsCommitsOnBoth) {
    Connection first = Attach();
    Connection second = Attach("CP943C");
    {
        Transaction both(first, second);
        Statement viaFirst(first), viaSecond(second);
        viaFirst.Prepare(both, "INSERT INTO GOODS (ID, NAME) VALUES (200, 'first')");
        viaSecond.Prepare(both, "INSERT INTO GOODS (ID, NAME) VALUES (201, 'second')");
        viaFirst.Execute(both);
        viaSecond.Execute(both);
        both.Commit();
    }
    Transaction reading(first);
    Statement count(first);
    count.Prepare(reading, "SELECT COUNT(*) FROM GOODS WHERE ID IN (200, 201)");
    count.Execute(reading);
    ASSERT_TRUE(count.Fetch());
    EXPECT_EQ(Int64Of(count.out[0]), 2);
}

TEST_F(ClientLibraryTest, ExecuteTwoReturnsTheInsertedRow) {
    Connection connection = Attach();
    Transaction transaction(connection);
    Statement insert(connection);
    insert.Prepare(transaction, "INSERT INTO GOODS (ID, PRICE) VALUES (?, 7.5) RETURNING ID, PRICE");
    ASSERT_EQ(insert.out.count(), 2);
    SetScalar(insert.in[0], ISC_LONG{400});
    Status status;
    fb().isc_dsql_execute2(status.get(), transaction.handle(), insert.handle(), SQLDA_VERSION1, insert.in.get(),
                           insert.out.get());
    Check(fb(), status, "isc_dsql_execute2");
    ISC_LONG id;
    std::memcpy(&id, insert.out[0].sqldata, sizeof id);
    EXPECT_EQ(id, 400);
    EXPECT_EQ(Int64Of(insert.out[1]), 750);
}

TEST_F(ClientLibraryTest, CancelledBlobLeavesNothingBehind) {
    Connection connection = Attach();
    Transaction transaction(connection);
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    Status status;
    fb().isc_create_blob2(status.get(), connection.handle(), transaction.handle(), &blob, &id, 0, nullptr);
    Check(fb(), status, "isc_create_blob2");
    fb().isc_put_segment(status.get(), &blob, 5, "bytes");
    Check(fb(), status, "isc_put_segment");
    fb().isc_cancel_blob(status.get(), &blob);
    Check(fb(), status, "isc_cancel_blob");
    EXPECT_EQ(blob, 0u);
    isc_blob_handle reopened = 0;
    fb().isc_open_blob2(status.get(), connection.handle(), transaction.handle(), &reopened, &id, 0, nullptr);
    EXPECT_TRUE(status.failed()) << "a cancelled blob opens again";
}

TEST_F(ClientLibraryTest, CancelOperationStopsALongQueryFromAnotherThread) {
    Connection connection = Attach();
    Transaction transaction(connection);
    Statement query(connection);
    query.Prepare(transaction, "SELECT COUNT(*) FROM RDB$TYPES A, RDB$TYPES B, RDB$TYPES C, RDB$TYPES D");
    Status queryStatus;
    std::atomic<bool> done{false};
    const auto started = std::chrono::steady_clock::now();
    std::thread worker([&] {
        query.Execute(transaction, queryStatus);
        if (!queryStatus.failed())
            fb().isc_dsql_fetch(queryStatus.get(), query.handle(), SQLDA_VERSION1, query.out.get());
        done = true;
    });
    // Until the query has begun there is nothing to cancel: ask again until it ends.
    while (!done && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Status status;
        fb().fb_cancel_operation(status.get(), connection.handle(), fb_cancel_raise);
    }
    worker.join();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(queryStatus.failed()) << "the query ran to its end";
    EXPECT_TRUE(queryStatus.names(isc_cancelled)) << Interpret(fb(), queryStatus);
    EXPECT_LT(took, std::chrono::seconds(10));

    Statement after(connection);
    after.Prepare(transaction, "SELECT 1 FROM RDB$DATABASE");
    after.Execute(transaction);
    EXPECT_TRUE(after.Fetch()) << "the attachment no longer answers after the cancel";
}

struct ShutdownSeen {
    std::atomic<int> calls{0};
    int reason = 0;
    int mask = 0;
    void* arg = nullptr;
};

constexpr int kOurShutdownReason = 17;

int RefuseOurShutdown(const int reason, const int mask, void* arg) {
    auto* seen = static_cast<ShutdownSeen*>(arg);
    seen->reason = reason;
    seen->mask = mask;
    seen->arg = arg;
    ++seen->calls;
    return reason == kOurShutdownReason ? 1 : 0;
}

TEST_F(ClientLibraryTest, ShutdownCallbackIsAskedAndItsRefusalKeepsTheLibraryWorking) {
    Connection connection = Attach();
    static ShutdownSeen seen;  // registered for the life of the process
    Status status;
    fb().fb_shutdown_callback(status.get(), RefuseOurShutdown, fb_shut_confirmation, &seen);
    Check(fb(), status, "fb_shutdown_callback");

    EXPECT_NE(fb().fb_shutdown(0, kOurShutdownReason), 0) << "the shutdown went ahead";
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.reason, kOurShutdownReason);
    EXPECT_EQ(seen.mask, fb_shut_confirmation);
    EXPECT_EQ(seen.arg, &seen);

    Transaction transaction(connection);
    Statement query(connection);
    query.Prepare(transaction, "SELECT 1 FROM RDB$DATABASE");
    query.Execute(transaction);
    EXPECT_TRUE(query.Fetch()) << "the attachment no longer answers after the refused shutdown";
}

// Run alone by signal_test.sh, which sends SIGTERM once the file named by
// TABLOAD_TEST_SIGNAL_READY_FILE exists. The Linux library behind the forwarder catches
// it and asks the callback from a thread of its own, which Wine never set up.
struct SignalSeen {
    std::atomic<int> calls{0};
    int reason = 0;
    int mask = 0;
    DWORD thread = 0;
};

int RefuseSignalShutdown(const int reason, const int mask, void* arg) {
    auto* seen = static_cast<SignalSeen*>(arg);
    seen->reason = reason;
    seen->mask = mask;
    seen->thread = GetCurrentThreadId();
    ++seen->calls;
    return reason == fb_shutrsn_signal ? 1 : 0;
}

TEST_F(ClientLibraryTest, TerminationSignalAsksTheCallbackOnAWindowsThreadAndItsRefusalKeepsTheAttachment) {
    const char* ready = std::getenv("TABLOAD_TEST_SIGNAL_READY_FILE");
    if (!ready || !*ready) GTEST_SKIP() << "run by signal_test.sh, which sends the signal";
    Connection connection = Attach();
    static SignalSeen seen;  // registered for the life of the process
    Status status;
    fb().fb_shutdown_callback(status.get(), RefuseSignalShutdown, fb_shut_confirmation, &seen);
    Check(fb(), status, "fb_shutdown_callback");

    const HANDLE file = CreateFileA(ready, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ready << " cannot be created (error " << GetLastError() << ")";
    CloseHandle(file);
    for (int i = 0; i < 100 && seen.calls == 0; ++i) Sleep(100);

    ASSERT_EQ(seen.calls, 1) << "the callback was not asked within 10 seconds";
    EXPECT_EQ(seen.reason, fb_shutrsn_signal);
    EXPECT_EQ(seen.mask, fb_shut_confirmation);
    // The library's thread was started from this one and inherits its Wine thread block,
    // so Windows code run there would take itself for this thread.
    EXPECT_NE(seen.thread, GetCurrentThreadId()) << "the callback ran on the library's own thread";

    Transaction transaction(connection);
    Statement query(connection);
    query.Prepare(transaction, "SELECT 1 FROM RDB$DATABASE");
    query.Execute(transaction);
    EXPECT_TRUE(query.Fetch()) << "the attachment no longer answers after the refused shutdown";
}

}  // namespace
}  // namespace tabload::windows::test
