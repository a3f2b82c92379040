#include "suite_database.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "cli_process.h"

namespace tabload::windows::test {

namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

void Execute(const ClientLibrary& fb, isc_db_handle* db, isc_tr_handle* transaction, const std::string& sql) {
    Status status;
    fb.isc_dsql_execute_immediate(status.get(), db, transaction, static_cast<unsigned short>(sql.size()), sql.c_str(),
                                  3, nullptr);
    Check(fb, status, sql);
}

}  // namespace

std::string SysdbaPassword() {
    const char* password = std::getenv("TABLOAD_TEST_SYSDBA_PASSWORD");
    return password ? password : "";
}

std::optional<std::string> WhyNoServer() {
    if (!std::filesystem::exists(ClientLibraryBesideProgram()))
        return "the client forwarder is not built: no gds32.dll beside the tests (build "
               "tabload/windows/tests/client_forwarder with CC=winegcc and configure this build with "
               "-DTABLOAD_WINE_CLIENT_FORWARDER=.../gds32.dll.so)";
    if (SysdbaPassword().empty()) return "no SYSDBA password handed to the tests";
    return std::nullopt;
}

SuiteDatabase::SuiteDatabase(const std::vector<std::string>& schema) : fb_(ClientLibraryBesideProgram()) {
    static std::atomic<int> counter{0};
    name_ = "127.0.0.1:/tmp/tabload-wine-cli-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64()) + "-" + std::to_string(++counter) + ".fdb";
    isc_db_handle db = 0;
    isc_tr_handle none = 0;
    Execute(fb_, &db, &none,
            "CREATE DATABASE " + Quoted(name_) + " USER 'SYSDBA' PASSWORD " + Quoted(SysdbaPassword()) +
                " DEFAULT CHARACTER SET UTF8");
    created_ = true;
    Status status;
    fb_.isc_detach_database(status.get(), &db);
    Run(schema);
}

SuiteDatabase::~SuiteDatabase() {
    if (!created_) return;
    Status status;
    isc_db_handle db = 0;
    const std::string dpb = DatabaseParameters(login());
    fb_.isc_attach_database(status.get(), static_cast<short>(name_.size()), name_.c_str(), &db,
                            static_cast<short>(dpb.size()), dpb.data());
    if (!status.failed()) fb_.isc_drop_database(status.get(), &db);
}

void SuiteDatabase::Run(const std::vector<std::string>& statements) {
    Connection connection(fb_, name_, login());
    for (const std::string& sql : statements) {
        Transaction transaction(connection);
        Execute(fb_, connection.handle(), transaction.handle(), sql);
        transaction.Commit();
    }
}

std::vector<std::string> SuiteDatabase::Rows(const std::string& select) {
    Connection connection(fb_, name_, login());
    Transaction transaction(connection);
    Statement statement(connection);
    statement.Prepare(transaction, select);
    statement.Execute(transaction);
    std::vector<std::string> rows;
    while (statement.Fetch()) rows.push_back(statement.out[0].sqlind && *statement.out[0].sqlind < 0
                                                 ? "<null>"
                                                 : TextOf(statement.out[0]));
    return rows;
}

bool SuiteDatabase::StatementUnderWay(const std::string& part) {
    return Rows("select cast(count(*) as varchar(10)) from MON$STATEMENTS where MON$STATE = 1 and "
                "MON$ATTACHMENT_ID <> current_connection and MON$SQL_TEXT containing " +
                Quoted(part)) != std::vector<std::string>{"0"};
}

HeldRow::HeldRow(SuiteDatabase& database, const std::string& update)
    : connection_(database.fb(), database.name(), database.login()), transaction_(connection_) {
    Execute(database.fb(), connection_.handle(), transaction_.handle(), update);
}

}  // namespace tabload::windows::test
