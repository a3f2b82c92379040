#include "test_database.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "statement.h"
#include "fb_status.h"
#include "dpb.h"
#include "result_row.h"

namespace tabload::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "tabload-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::chmod(path_.c_str(), 0777);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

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

namespace {

std::string SqlQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

std::string Credentials(const TestDatabase& db) {
    if (!db.viaServer) return "";
    const auto password = SysdbaPassword();
    if (!password) throw std::runtime_error("TABLOAD_TEST_SYSDBA_PASSWORD is not set");
    return " user 'SYSDBA' password " + SqlQuoted(*password);
}

// Runs a command through the shell and gives its output; throws when it fails.
std::string RunCommand(const std::string& command) {
    std::string output;
    int status = -1;
    {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
        if (!pipe) throw std::runtime_error("cannot start " + command);
        std::array<char, 4096> buffer{};
        std::size_t n;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), n);
        status = ::pclose(pipe.release());
    }
    if (status != 0) throw std::runtime_error(command + " failed: " + output);
    return output;
}

// Runs isql with the script on its standard input; the password never goes on a command line.
void RunIsql(const std::string& script) {
    char scriptPath[] = "/tmp/tabload-isql-XXXXXX";
    const int fd = ::mkstemp(scriptPath);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    struct RemoveOnExit {
        const char* path;
        ~RemoveOnExit() { ::unlink(path); }
    } removeScript{scriptPath};  // it may hold the SYSDBA password
    {
        std::ofstream out(scriptPath, std::ios::binary);
        out << script;
    }
    const std::string output = RunCommand(std::string("isql-fb -q -b -i ") + scriptPath);
    if (output.find("Statement failed") != std::string::npos || output.find("SQLSTATE") != std::string::npos)
        throw std::runtime_error("isql failed: " + output);
}

}  // namespace

TestDatabase CreateDatabase(const TempFolder& folder, const std::string& fileName, int dialect,
                            const std::string& script, bool viaServer) {
    TestDatabase db;
    db.file = folder.path() / fileName;
    db.viaServer = viaServer;
    db.connectName = viaServer ? "localhost:" + db.file.string() : db.file.string();
    std::string text = "set sql dialect " + std::to_string(dialect) + ";\n";
    text += "create database " + SqlQuoted(db.connectName) + (viaServer ? Credentials(db) : " user 'SYSDBA'") +
            " default character set NONE;\n";
    text += script;
    text += "\ncommit;\n";
    RunIsql(text);
    return db;
}

void MakeReadOnly(const TestDatabase& db) {
    if (db.viaServer) throw std::runtime_error("MakeReadOnly: embedded databases only");
    RunCommand("gfix -mode read_only -user SYSDBA " + SqlQuoted(db.file.string()));
}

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
