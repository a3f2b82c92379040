#include "startup.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "errors.h"
#include "qt_translation.h"
#include "texts.h"

namespace tabload {

namespace {

const char* const kHelp =
    "usage: tabload [-s:SERVER] [-d:DATABASE] [-c:CHARSET]\n"
    "       tabload --help | --version\n"
    "Imports the lines of a CSV file into a table of a Firebird or InterBase database, in a\n"
    "three-page wizard. The switches preset page 1 (\"/\" in place of \"-\" too, the switch's\n"
    "letter case ignored):\n"
    "  -s:SERVER    the server; left empty, the embedded engine opens a local database file\n"
    "  -d:DATABASE  the database, its path as the server sees it, or a local file\n"
    "  -c:CHARSET   the client character set, such as UTF8 or CP943C\n"
    "  --help       shows this text\n"
    "  --version    shows the version\n"
    "The wizard needs a display (DISPLAY or WAYLAND_DISPLAY); tabload-cli imports without one.\n"
    "FBCLIENT_LIBRARY names the client library to load, FIREBIRD_LOCK the embedded engine's lock folder.\n";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

QtMessageHandler previousHandler = nullptr;

void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        previousHandler(type, context, message);
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "tabload: the wizard cannot start: %s\n", message.toLocal8Bit().constData());
    std::_Exit(1);
}

// One line of the cause: its line breaks as "; ", no byte that would drive the terminal.
std::string OneLine(std::string_view cause) {
    std::string line;
    for (const char c : cause) {
        if (c == '\n')
            line += "; ";
        else
            line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
    return line;
}

}  // namespace

std::optional<int> AnswerWithoutWindows(const std::vector<std::string>& args, std::string_view version,
                                        std::FILE* out, std::FILE* err) {
    const auto given = [&args](std::string_view option) {
        return args.size() > 1 && std::find(args.begin() + 1, args.end(), option) != args.end();
    };
    if (given("--help")) {
        std::fputs(kHelp, out);
        return std::fflush(out) == 0 ? 0 : 1;
    }
    if (given("--version")) {
        std::fprintf(out, "tabload %.*s\n", static_cast<int>(version.size()), version.data());
        return std::fflush(out) == 0 ? 0 : 1;
    }
    // Qt's own choice of a window system, or a display for the default one.
    if (IsSet("QT_QPA_PLATFORM") || given("-platform") || given("--platform") || IsSet("DISPLAY") ||
        IsSet("WAYLAND_DISPLAY"))
        return std::nullopt;
    std::fputs("tabload: no display to show the wizard on (neither DISPLAY nor WAYLAND_DISPLAY is set); start it "
               "in a desktop session or under xvfb-run, or import with tabload-cli, which needs none\n",
               err);
    return 1;
}

QtStartFailureExit::QtStartFailureExit() { previousHandler = qInstallMessageHandler(ExitOnFatal); }

QtStartFailureExit::~QtStartFailureExit() { qInstallMessageHandler(previousHandler); }

void FailureLog::Write(std::string_view message, std::string_view cause) {
    constexpr std::string_view kFullStop = "。";
    if (message.ends_with(kFullStop)) message.remove_suffix(kFullStop.size());
    std::string line = "tabload: ";
    if (!message.empty()) line.append(message).append(": ");
    line += OneLine(cause);
    line += '\n';
    // A closed standard error loses the line; the wizard goes on.
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void FailureLog::ConnectFailed(std::string_view cause) { Write(texts::kConnectFailed, cause); }

void FailureLog::StepFailed(std::string_view cause) { Write({}, cause); }

void FailureLog::LineRefused(std::int64_t lineNumber, std::string_view, std::string_view, std::string_view cause) {
    Write(texts::LineRefused(lineNumber), cause);
}

void FailureLog::RunFailed(std::string_view cause) { Write(texts::kRunFailed, cause); }

void FailureLog::CommitOutcomeUnknown(std::string_view cause) { Write(texts::kCommitOutcomeUnknown, cause); }

TabloadWizard::TabloadWizard(ImportSession& session, Dialogs& dialogs, std::vector<std::string> args,
                             RegionalSettings settings, std::FILE* failures)
    : page1_(dialogs, std::move(args)), windows_(page1_, dialogs), log_(failures),
      flow_(session, dialogs, windows_, std::move(settings), &log_) {
    // Direct connections: Next returns only once the flow has run its steps.
    QObject::connect(&page1_, &TForm_Step1::ConnectRequested, &page1_,
                     [this](const ConnectionSettings& connection) { flow_.Next(connection); });
    QObject::connect(&page1_, &TForm_Step1::SQLDialectChosen, &page1_,
                     [this](int dialect) { flow_.SetSQLDialect(dialect); });
    // Numbers and dates follow the user's regional settings as they are now.
    QObject::connect(&page1_, &TForm_Step1::RegionalSettingsChanged, &page1_,
                     [this] { flow_.SetRegionalSettings(RegionalSettings::FromSystemLocale()); });
}

int RunTabload(Dialogs& dialogs, const std::vector<std::string>& args, const std::string& clientLibrary,
               const std::function<void(QWidget&)>& onMainWindow) {
    // Page 1 is hidden while pages 2 and 3, the run and its boxes are up; only
    // closing page 1 ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The user's locale: the system's, unless the program chose another default.
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslation(QLocale());

    std::unique_ptr<ImportSession> session;
    try {
        session = std::make_unique<ImportSession>(dialogs, clientLibrary);
    } catch (const EClientLibraryError& error) {
        std::cerr << error.what() << std::endl;
        dialogs.ShowMessage(error.what(), texts::kErrorCaption, MessageIcon::Error, MessageOwner::None);
        return 1;
    }

    // Declared after the session, so released before it: the session goes last and disconnects.
    TabloadWizard wizard(*session, dialogs, args, RegionalSettings::FromSystemLocale());
    TForm_Step1& page1 = wizard.Page1();
    if (onMainWindow) onMainWindow(page1);
    // Queued: the loop ends after the handler that closed page 1 has returned.
    QObject::connect(&page1, &TForm_Step1::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    page1.show();
    return QApplication::exec();
}

}  // namespace tabload
