#include "test_database.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "statement.h"
#include "fb_status.h"
#include "dpb.h"
#include "result_row.h"

namespace tabload::test {

namespace fs = std::filesystem;

fs::path TempFolder::WriteFile(const std::string& name, std::string_view bytes) const {
    const fs::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::optional<std::string> SysdbaPassword() {
    const char* password = std::getenv("TABLOAD_TEST_SYSDBA_PASSWORD");
    if (password && *password) return std::string(password);
    return std::nullopt;
}

std::string PasswordFor(const TestDatabase& db) { return db.viaServer ? SysdbaPassword().value_or("") : ""; }

namespace {

std::vector<Row> FetchAll(Attachment& attachment, const std::string& sql, int dialect) {
    TransactionHandle transaction;
    transaction.Start(attachment);
    Statement statement;
    statement.Prepare(attachment, transaction, sql, dialect);
    // The engine converts every value to text; blobs must be cast by the query.
    Sqlda& output = statement.output();
    for (int i = 0; i < output.count(); ++i) {
        XSQLVAR& var = output.var(i);
        if ((var.sqltype & ~1) == SQL_BLOB) continue;
        var.sqltype = SQL_VARYING | 1;
        var.sqlscale = 0;
        var.sqllen = 400;
    }
    ResultRow row(output);
    statement.Execute(transaction, dialect, nullptr);
    std::vector<Row> rows;
    const int columns = statement.output().count();
    while (statement.Fetch(dialect)) {
        Row values;
        for (int i = 0; i < columns; ++i) {
            if (row.IsNull(i))
                values.emplace_back(std::nullopt);
            else
                values.emplace_back(row.Text(i));
        }
        rows.push_back(std::move(values));
    }
    statement.Drop();
    transaction.Commit();
    return rows;
}


Attachment Attach(const TestDatabase& db, const std::string& charset) {
    static FbClient client(FbClient::DefaultLibraryName());
    std::vector<std::string> params{"user_name=SYSDBA"};
    if (!charset.empty()) params.push_back("lc_ctype=" + charset);
    Secret password;
    if (db.viaServer) password = Secret(SysdbaPassword().value_or(""));
    return Attachment(client, db.connectName, BuildDpb(params, password));
}

}  // namespace

// In-process: the embedded engine keeps the file to itself while this process has it open.
void RunScript(const TestDatabase& db, const std::string& script, int dialect) {
    Attachment attachment = Attach(db, "");
    TransactionHandle transaction;
    transaction.Start(attachment);
    std::size_t begin = 0;
    while (begin < script.size()) {
        std::size_t end = script.find(';', begin);
        if (end == std::string::npos) end = script.size();
        const std::string statementText = script.substr(begin, end - begin);
        begin = end + 1;
        if (statementText.find_first_not_of(" \t\r\n") == std::string::npos) continue;
        Statement statement;
        statement.Prepare(attachment, transaction, statementText, dialect);
        statement.Execute(transaction, dialect, nullptr);
    }
    transaction.Commit();
}

std::vector<Row> QueryRows(const TestDatabase& db, const std::string& sql, int dialect,
                           const std::string& charset) {
    Attachment attachment = Attach(db, charset);
    return FetchAll(attachment, sql, dialect);
}

std::vector<Row> QueryRows(Attachment& attachment, const std::string& sql, int dialect) {
    return FetchAll(attachment, sql, dialect);
}

}  // namespace tabload::test
