// Linux: folders by mkdtemp, databases made by isql, read-only by gfix.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "sql_quoted.h"
#include "test_database.h"

namespace tabload::test {

namespace fs = std::filesystem;

bool DatabasesNeedTheServer() { return false; }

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

namespace {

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

}  // namespace tabload::test
