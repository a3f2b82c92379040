// Runs of the real tabload-cli program against embedded databases.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_database.h"

extern char** environ;

namespace tabload::test {
namespace {

struct CliRun {
    int exitCode = -1;
    std::string err;
};

CliRun RunCli(const TempFolder& folder, std::vector<std::string> args) {
    args.insert(args.begin(), TABLOAD_CLI_PATH);
    const std::string errPath = (folder.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start tabload-cli");
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(errPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

class CliTest : public testing::Test {
protected:
    TempFolder folder;
    TestDatabase db = CreateDatabase(folder, "cli.fdb", 3,
                                     "create table ITEMS (ID integer not null primary key, NAME varchar(5),"
                                     " PRICE double precision);");

    std::vector<std::string> Args(const std::string& csv, std::vector<std::string> extra = {}) {
        const auto path = folder.WriteFile("in.csv", csv);
        std::vector<std::string> args{"--database", db.connectName, "--user", "SYSDBA", "--table", "ITEMS",
                                      "--csv", path.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

TEST_F(CliTest, CleanRunExitsZeroAndSaysCompleted) {
    const CliRun run = RunCli(folder, Args("1,a,1\n2,b,2\n"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "完了しました。\n");
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS").size(), 2u);
}

TEST_F(CliTest, RefusedLinesGoToTheRejectsFileAndExitThree) {
    const std::string rejects = (folder.path() / "rejects.csv").string();
    const CliRun run = RunCli(folder, Args("ID,NAME,PRICE\r\n1,a,1\r\n1,dup,2\r\n3,toolong,3\r\n4,d,4\r\n",
                                           {"--header", "--rejects", rejects}));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err.rfind("行: 2 で読み込みエラーが発生しました。\n  ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\n行: 3 で読み込みエラーが発生しました。\n  "), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n完了しました。\n")) << run.err;
    std::ifstream in(rejects, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "ID,NAME,PRICE\n1,dup,2\n3,toolong,3\n");
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS").size(), 2u);
}

TEST_F(CliTest, NoRejectsFileWithoutRefusedLines) {
    const std::string rejects = (folder.path() / "rejects.csv").string();
    EXPECT_EQ(RunCli(folder, Args("1,a,1\n", {"--rejects", rejects})).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(rejects));
}

TEST_F(CliTest, FailedRunRollsBackExitsOneAndLeavesNoRejectsFile) {
    RunScript(db, "insert into ITEMS values (100, 'old', 1);");
    const std::string rejects = (folder.path() / "rejects.csv").string();
    const CliRun run = RunCli(folder, Args("1,a,1\n1,dup,2\n2,b,x\n", {"--replace", "--rejects", rejects}));
    EXPECT_FALSE(std::filesystem::exists(rejects));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("rejects"), std::string::npos) << entry.path();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("CSVファイルのインポートに失敗しました。\n  "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("x"), std::string::npos);
    EXPECT_EQ(QueryRows(db, "select ID from ITEMS"), (std::vector<Row>{{"100"}}));
}

TEST_F(CliTest, ConnectionFailureAndUsageErrorExitTwo) {
    const CliRun missing = RunCli(folder, {"--database", (folder.path() / "none.fdb").string(), "--table", "T",
                                           "--csv", "x"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "データベースに接続できません\n");
    const CliRun usage = RunCli(folder, {"--table", "T"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: tabload-cli"), std::string::npos);
}

}  // namespace
}  // namespace tabload::test
