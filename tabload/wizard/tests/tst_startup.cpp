// The start of the real tabload program without a window (--help, --version, no
// display), and the failures of the wizard as it is wired: the boxes as ever, and
// one line with each cause on standard error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "ellipses_edit.h"
#include "frm_step1.h"
#include "frm_step2.h"
#include "frm_step3.h"
#include "import_session.h"
#include "modal_script.h"
#include "scripted_dialogs.h"
#include "startup.h"
#include "test_database.h"
#include "texts.h"

using namespace tabload;
using tabload::test::ModalScript;

extern char** environ;

namespace {

struct ProgramOutcome {
    int exitCode = -1;  ///< the negative signal number when a signal ended it
    std::string out;
    std::string err;
};

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The real program with `env` over this process's environment (nullopt removes).
ProgramOutcome RunProgram(const test::TempFolder& folder, std::vector<std::string> args,
                          const std::map<std::string, std::optional<std::string>>& env) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (const auto eq = text.find('='); eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value)
            merged[name] = *value;
        else
            merged.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = (folder.path() / "stdout.txt").string();
    const std::string errPath = (folder.path() / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return {};
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), FileText(outPath), FileText(errPath)};
}

using Environment = std::map<std::string, std::optional<std::string>>;

// No window system at all: what a login over ssh or a service has.
const Environment kNoDisplay{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                             {"QT_QPA_PLATFORM", std::nullopt}};

Environment With(Environment env, const std::string& name, const std::string& value) {
    env[name] = value;
    return env;
}

// Everything a log holds, line by line.
std::vector<std::string> Lines(std::FILE* log) {
    std::fflush(log);
    std::rewind(log);
    std::vector<std::string> lines;
    std::string line;
    for (int c = std::fgetc(log); c != EOF; c = std::fgetc(log)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line + " (no line end)");
    return lines;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// While it lives, this process's standard error goes to a file.
class StandardErrorToFile {
public:
    explicit StandardErrorToFile(std::FILE* file) : saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        ::dup2(::fileno(file), STDERR_FILENO);
    }
    ~StandardErrorToFile() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    int saved_;
};

const char* const kSchema =
    "create table ITEMS (ID integer not null primary key, NAME varchar(20) not null, PRICE double precision);\n";

}  // namespace

Q_DECLARE_METATYPE(Environment)

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void programAnswersWithoutWindows_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Environment>("env");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");  // standard output begins so; empty: is empty
        QTest::addColumn<QString>("err");  // in standard error

        const QString help = QStringLiteral("usage: tabload [-s:SERVER] [-d:DATABASE] [-c:CHARSET]\n");
        QTest::newRow("help_without_a_display") << QStringList{"--help"} << kNoDisplay << 0 << help << "";
        QTest::newRow("help_after_the_presets")
            << QStringList{"-s:dbhost", "/d:/srv/shop.fdb", "--help"} << kNoDisplay << 0 << help << "";
        QTest::newRow("version_without_a_display")
            << QStringList{"--version"} << kNoDisplay << 0 << QStringLiteral("tabload " TABLOAD_VERSION "\n") << "";
        QTest::newRow("wizard_without_a_display")
            << QStringList{"-d:/srv/shop.fdb"} << kNoDisplay << 1 << "" << "neither DISPLAY nor WAYLAND_DISPLAY";
        // A preset's value is the rest of its argument, whatever it says.
        QTest::newRow("preset_whose_value_reads_help")
            << QStringList{"-d:--help"} << kNoDisplay << 1 << "" << "no display to show the wizard on";
        QTest::newRow("display_nobody_answers")
            << QStringList{} << With(kNoDisplay, "DISPLAY", ":97") << 1 << ""
            << "tabload: the wizard cannot start: This application failed to start";
        QTest::newRow("platform_without_its_display")
            << QStringList{} << With(kNoDisplay, "QT_QPA_PLATFORM", "xcb") << 1 << ""
            << "tabload: the wizard cannot start:";
    }

    void programAnswersWithoutWindows() {
        QFETCH(QStringList, args);
        QFETCH(Environment, env);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const test::TempFolder folder;
        std::vector<std::string> argv{TABLOAD_PATH};
        for (const QString& arg : args) argv.push_back(arg.toStdString());
        const ProgramOutcome outcome = RunProgram(folder, argv, env);
        QVERIFY2(outcome.exitCode == exitCode, outcome.err.c_str());
        if (out.isEmpty())
            QCOMPARE(QString::fromStdString(outcome.out), QString());
        else
            QVERIFY2(QString::fromStdString(outcome.out).startsWith(out), outcome.out.c_str());
        QVERIFY2(outcome.err.find(err.toStdString()) != std::string::npos, outcome.err.c_str());
    }

    void failureCauseGoesToStandardError_data() {
        QTest::addColumn<bool>("viaServer");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");  // empty: the test's database
        QTest::addColumn<QString>("csv");       // empty: the connection fails
        QTest::addColumn<QStringList>("boxes");  // each box's text begins so
        QTest::addColumn<QStringList>("lines");  // each line of the log begins so

        const QString connectFailed = QString::fromUtf8(texts::kConnectFailed);
        QTest::newRow("connect_to_a_missing_file")
            << false << "SYSDBA" << "missing.fdb" << "" << QStringList{connectFailed}
            << QStringList{"tabload: データベースに接続できません: I/O error during \"open\" operation for file"};
        QTest::newRow("wrong_password_through_the_server")
            << true << "SYSDBA" << "" << "" << QStringList{connectFailed}
            << QStringList{"tabload: データベースに接続できません: Your user name and password are not defined"};
        QTest::newRow("refused_line")
            << false << "SYSDBA" << "" << "ID,NAME,PRICE\n1,a,1.5\n1,b,2\n"
            << QStringList{QString::fromStdString(texts::LineRefused(2)), QString::fromUtf8(texts::kCompleted)}
            << QStringList{"tabload: 行: 2 で読み込みエラーが発生しました: violation of PRIMARY or UNIQUE KEY"};
        QTest::newRow("failed_run")
            << false << "SYSDBA" << "" << "ID,NAME,PRICE\n1,a,x\n" << QStringList{QString::fromUtf8(texts::kRunFailed)}
            << QStringList{"tabload: CSVファイルのインポートに失敗しました: 行: 1, 列 PRICE: "};
        // NOBODY may list the tables but not read ITEMS: the box shows the cause itself.
        QTest::newRow("table_the_user_may_not_read")
            << false << "NOBODY" << "" << "ID,NAME,PRICE\n1,a,1\n"
            << QStringList{"no permission for SELECT access to TABLE ITEMS"}
            << QStringList{"tabload: no permission for SELECT access to TABLE ITEMS"};
    }

    void failureCauseGoesToStandardError() {
        QFETCH(bool, viaServer);
        QFETCH(QString, user);
        QFETCH(QString, database);
        QFETCH(QString, csv);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, lines);
        const auto serverPassword = test::SysdbaPassword();
        if (viaServer && !serverPassword) QSKIP("needs the server's SYSDBA password (TABLOAD_TEST_SYSDBA_PASSWORD)");
        const test::TempFolder folder;
        const test::TestDatabase db = test::CreateDatabase(folder, "startup.fdb", 3, kSchema, viaServer);
        const std::string password = viaServer ? "not-" + *serverPassword : "";
        const std::string csvPath = folder.WriteFile("items.csv", csv.toStdString()).string();
        ScriptedDialogs dialogs;
        dialogs.loginAnswers = {Credentials{user.toStdString(), Secret(password)}};
        const std::unique_ptr<std::FILE, FileCloser> log(std::tmpfile());
        {
            ImportSession session(dialogs);
            TabloadWizard wizard(session, dialogs, {"tabload"}, RegionalSettings{}, log.get());
            TForm_Step1& page1 = wizard.Page1();
            page1.show();
            page1.ED01->setText(viaServer ? QStringLiteral("localhost") : QString());
            page1.EE01->setText(database.isEmpty() ? QString::fromStdString(db.file.string())
                                                   : QString::fromStdString((folder.path() / database.toStdString()).string()));
            ModalScript script;
            if (!csv.isEmpty()) {
                script.Then<TForm_Step2>([](TForm_Step2& page) {
                    page.CB01->setCurrentIndex(page.CB01->findText("ITEMS"));
                    QTest::mouseClick(page.Button3, Qt::LeftButton);
                });
                script.Then<TForm_Step3>([&](TForm_Step3& page) {
                    page.EE01->setText(QString::fromStdString(csvPath));
                    QTest::mouseClick(page.Button3, Qt::LeftButton);
                });
            }
            QTest::mouseClick(page1.Button3, Qt::LeftButton);
            QVERIFY(script.Finished());
        }

        QCOMPARE(dialogs.messages.size(), static_cast<std::size_t>(boxes.size()));
        for (std::size_t i = 0; i < dialogs.messages.size(); ++i) {
            const std::string& text = dialogs.messages[i].text;
            QVERIFY2(text.starts_with(boxes[static_cast<int>(i)].toStdString()), text.c_str());
        }
        const std::vector<std::string> logged = Lines(log.get());
        QCOMPARE(logged.size(), static_cast<std::size_t>(lines.size()));
        for (std::size_t i = 0; i < logged.size(); ++i) {
            QVERIFY2(logged[i].starts_with(lines[static_cast<int>(i)].toStdString()), logged[i].c_str());
            if (!password.empty()) QVERIFY(logged[i].find(password) == std::string::npos);
        }
    }

    // The program's own wiring: the cause reaches this process's standard error.
    void programWritesTheCauseToStandardError() {
        const test::TempFolder folder;
        const std::string missing = (folder.path() / "missing.fdb").string();
        ScriptedDialogs dialogs;
        dialogs.loginAnswers = {Credentials{"SYSDBA", Secret()}};
        const std::unique_ptr<std::FILE, FileCloser> err(std::tmpfile());
        int exitCode = -1;
        {
            const StandardErrorToFile redirected(err.get());
            exitCode = RunTabload(dialogs, {"tabload", "-d:" + missing}, FbClient::DefaultLibraryName(),
                                  [](QWidget& page1) {
                                      QTimer::singleShot(0, &page1, [&page1] {
                                          QTest::mouseClick(qobject_cast<TForm_Step1*>(&page1)->Button3, Qt::LeftButton);
                                          page1.close();
                                      });
                                  });
        }
        QCOMPARE(exitCode, 0);
        QCOMPARE(dialogs.messages.size(), std::size_t{1});
        bool found = false;
        for (const std::string& line : Lines(err.get()))
            found |= line.starts_with("tabload: データベースに接続できません: ") && line.find(missing) != std::string::npos;
        QVERIFY(found);
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
