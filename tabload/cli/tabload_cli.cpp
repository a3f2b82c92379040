// tabload-cli: one import run from the command line, for scripts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "column_choice.h"
#include "core_dumps.h"
#include "errors.h"
#include "import_session.h"
#include "import_run.h"
#include "regional_settings.h"
#include "sql_names.h"
#include "rejects_file.h"
#include "run_report.h"
#include "signal_cancellation.h"
#include "password_prompt.h"
#include "terminal_front_end.h"
#include "terminal_text.h"
#include "texts.h"
#include "wire_encryption.h"

namespace {

enum ExitCode {
    kCompleted = 0,
    kRunFailed = 1,
    kNotConnected = 2,
    kCompletedWithRefusedLines = 3,
    kCommitOutcomeUnknown = 4,
};

int UsageError(const std::string& message) {
    // Usage errors name paths, names from the file and the database's columns.
    std::fprintf(stderr, "tabload-cli: %s\n", tabload::TerminalText(message).c_str());
    return kNotConnected;
}

// Why the CSV cannot be imported, if it cannot: the system's reason, or not a
// regular file (it is read twice: a pipe or a device would lose lines between the passes).
std::optional<std::string> CsvProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) != 0))
        return "--csv " + path + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode))
        return "--csv must name a regular file (a pipe or a device cannot be read twice): " + path;
    return std::nullopt;
}

// Only a table the wizard would offer: never a system or monitoring table.
bool IsUserTable(tabload::ImportSession& session, const std::string& table) {
    const std::vector<std::string> names = session.TableNames();
    const std::string wanted = session.SQLDialect() == 1 ? tabload::TableNameForSql(table, 1) : table;
    return std::find(names.begin(), names.end(), wanted) != names.end();
}

// Whether the link to the server is encrypted, as the server says; nothing
// embedded, or from a server that cannot say (an old one), which is not taken to mean no.
std::optional<bool> LinkEncrypted(tabload::ImportSession& session) {
    try {
        return tabload::WireEncrypted(session.attachment(), session.SQLDialect());
    } catch (const tabload::EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        return std::nullopt;
    }
}

// What an output file of the run must never be: the CSV file, the database file
// when it is on this machine, and the other output file.
std::vector<std::string> ProtectedPaths(const tabload::CliOptions& options,
                                        const std::optional<std::string>& otherOutput) {
    std::vector<std::string> paths{options.csvPath};
    if (const auto database = tabload::LocalDatabaseFile({options.server, options.database, options.charset}))
        paths.push_back(*database);
    if (otherOutput) paths.push_back(*otherOutput);
    return paths;
}

// Nothing was imported: the run rolled back, or never began.
int Stopped() {
    const int signal = tabload::ReceivedSignal();
    std::fprintf(stderr, "tabload-cli: stopped by signal %d; nothing was imported\n", signal);
    return 128 + signal;
}

// While it lives, a file under its temporary name (the rejects file's in slot 0,
// the report's in slot 1) is removed by a signal that ends the program at once.
class ForcedEndRemoval {
public:
    ForcedEndRemoval(const std::string* temporaryPath, int slot) : slot_(slot) {
        if (temporaryPath && !temporaryPath->empty())
            tabload::SignalCancellation::RemoveOnForcedEnd(temporaryPath->c_str(), slot_);
    }
    ~ForcedEndRemoval() { tabload::SignalCancellation::RemoveOnForcedEnd(nullptr, slot_); }
    ForcedEndRemoval(const ForcedEndRemoval&) = delete;
    ForcedEndRemoval& operator=(const ForcedEndRemoval&) = delete;

private:
    int slot_;
};

// The import itself, once the options are read; gives the exit code. What the
// report must say beyond the refused lines is handed to `report`, when given.
int Import(const tabload::CliOptions& options, tabload::SignalCancellation& signalHandling,
           tabload::RunReport* report) {
    using namespace tabload;
    const ConnectionSettings connection{options.server, options.database, options.charset, options.wireCrypt};
    const auto usageError = [report](const std::string& message) {
        if (report) report->Failed(message);
        return UsageError(message);
    };
    const auto stopped = [report] {
        if (report) report->Failed("stopped by signal " + std::to_string(ReceivedSignal()) + "; nothing was imported");
        return Stopped();
    };

    // Everything that can be checked without the database is checked before it is touched.
    if (const auto problem = CsvProblem(options.csvPath)) return usageError(*problem);
    std::unique_ptr<RejectsFile> rejects;
    if (options.rejectsPath) {
        try {
            rejects = std::make_unique<RejectsFile>(*options.rejectsPath, ProtectedPaths(options, options.reportPath));
        } catch (const EInOutError& e) {
            // Also the end of a wait for a FIFO's reader.
            if (ReceivedSignal() != 0) return stopped();
            return usageError(e.what());
        }
    }
    const ForcedEndRemoval removal(rejects ? &rejects->TemporaryPath() : nullptr, 0);

    std::string user = options.user.value_or("");
    if (!options.user) {
        if (const char* fromEnvironment = std::getenv("ISC_USER")) user = fromEnvironment;
    }
    TerminalFrontEnd frontEnd(Credentials{user, ReadPassword()}, rejects.get());
    frontEnd.SetReport(report);
    if (ReceivedSignal() != 0) return stopped();

    try {
        ImportSession session(frontEnd);
        session.KeepConnectionOnSignals();
        StopRequest stop;
        const SignalCancellation::Target cancellation(
            signalHandling, stop, [&session] { session.CancelOperation(); },
            [&session] { return session.AbortConnection(); });
        session.SetSQLDialect(options.dialect);
        session.SetLockTimeout(options.lockTimeoutSeconds);
        session.SetNetworkTimeout(options.networkTimeoutSeconds);
        const bool connected = session.ConnectDatabase(connection);
        if (ReceivedSignal() != 0) return stopped();
        if (!connected) {
            frontEnd.PrintCause(session.ConnectFailureCause());
            if (report) report->Failed(std::string(texts::kConnectFailed) + "\n" + session.ConnectFailureCause());
            return kNotConnected;
        }
        const std::optional<bool> encrypted = LinkEncrypted(session);
        if (report) report->LinkEncrypted(encrypted);
        if (encrypted && !*encrypted)
            std::fputs("tabload-cli: the link to the server is not encrypted (--wire-crypt required refuses such "
                       "a connection)\n",
                       stderr);
        if (!IsUserTable(session, options.table)) return usageError("--table: no user table " + options.table);

        const RegionalSettings settings = RegionalSettings::FromSystemLocale();
        ImportRun run(session, frontEnd, frontEnd, settings, &frontEnd, &stop);
        ImportRequest request;
        request.tableName = options.table;
        request.csvPath = options.csvPath;
        request.header = options.header;
        request.append = !options.replace;
        request.rowsPerCall = options.rowsPerCall;
        request.dryRun = options.dryRun;
        request.delimiter = options.delimiter;
        request.emptyAsNull = options.emptyAsNull;
        request.maxRefused = options.maxRefused;
        request.columnNames = options.columns;
        request.matchHeader = options.matchHeader;
        const ImportResult result = run.Run(request);
        if (report) report->Ran(result);
        // Committed or not, the refused lines stay where the user will look for them.
        frontEnd.FinishRejects(result.completed || result.commitOutcomeUnknown);
        if (result.commitOutcomeUnknown) return kCommitOutcomeUnknown;
        // The commit decided: a signal that came after it changes nothing.
        if (result.completed) {
            if (options.dryRun)
                std::fputs("tabload-cli: dry run: everything was rolled back, nothing was committed\n", stderr);
            return result.refusedLines > 0 ? kCompletedWithRefusedLines : kCompleted;
        }
    } catch (const EColumnChoice& e) {
        // Found before anything was done.
        frontEnd.FinishRejects(false);
        return usageError(std::string(options.matchHeader ? "--match-header: " : "--columns: ") + e.what());
    } catch (const EClientLibraryError& e) {
        std::fprintf(stderr, "%s\n", TerminalText(e.what()).c_str());
        if (report) report->Failed(e.what());
        return kNotConnected;
    } catch (const std::exception& e) {
        frontEnd.FinishRejects(false);
        frontEnd.ShowMessage(texts::kRunFailed, texts::kErrorCaption, MessageIcon::Error,
                             MessageOwner::MainWindow);
        frontEnd.PrintCause(DiagnosticText(e));
        if (report) report->Failed(DiagnosticText(e));
    }
    if (ReceivedSignal() != 0) return stopped();
    return kRunFailed;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tabload;
    // Before the password is read from the environment or the terminal.
    RefuseCoreDumps();
    // First of all: a signal from here on stops the program through its own
    // handling, and the client library, loaded later, keeps these handlers.
    std::optional<SignalCancellation> signalHandling;
    try {
        signalHandling.emplace();
    } catch (const std::exception& e) {
        // Too few files or too little memory for the program to begin.
        return UsageError(std::string("cannot start: ") + e.what());
    }
    const std::vector<std::string> args(argv, argv + argc);
    const CliParseResult parsed = ParseCliOptions(args);
    if (parsed.helpRequested) {
        std::fputs(kCliUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kCliHelp, stdout);
        return kCompleted;
    }
    if (parsed.versionRequested) {
        std::printf("tabload-cli %s\n", TABLOAD_VERSION);
        return kCompleted;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "tabload-cli: %s\n%s", TerminalText(parsed.error).c_str(), kCliUsage);
        return kNotConnected;
    }
    const CliOptions& options = *parsed.options;

    // The report's place is checked first: every later outcome is reported there.
    std::unique_ptr<RunReport> report;
    if (options.reportPath) {
        try {
            report =
                std::make_unique<RunReport>(options, ProtectedPaths(options, options.rejectsPath), TABLOAD_VERSION);
        } catch (const EInOutError& e) {
            // Also the end of a wait for a FIFO's reader.
            if (ReceivedSignal() != 0) return Stopped();
            return UsageError(e.what());
        }
    }
    const ForcedEndRemoval removal(report ? &report->TemporaryPath() : nullptr, 1);

    int exitCode = kNotConnected;
    try {
        exitCode = Import(options, *signalHandling, report.get());
    } catch (const std::exception& e) {
        // Only what comes before the import begins gets here: the run catches its own.
        const std::string cause = std::string("cannot start: ") + e.what();
        if (report) report->Failed(cause);
        exitCode = UsageError(cause);
    }
    if (report && !report->Finish(exitCode)) {
        // The outcome stands; only the report is missing.
        if (!report->TemporaryPath().empty())
            std::fprintf(stderr, "tabload-cli: the report is in %s\n", TerminalText(report->TemporaryPath()).c_str());
        else
            std::fprintf(stderr, "tabload-cli: %s\n", TerminalText(report->WhyNotWritten()).c_str());
    }
    return exitCode;
}
