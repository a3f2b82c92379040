// tabload-cli: one import run from the command line, for scripts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "column_choice.h"
#include "csv_file_check.h"
#include "core_dumps.h"
#include "errors.h"
#include "import_session.h"
#include "import_run.h"
#include "regional_settings.h"
#include "sql_names.h"
#include "listener_pair.h"
#include "run_outcome.h"
#include "run_record.h"
#include "signal_cancellation.h"
#include "password_prompt.h"
#include "terminal_front_end.h"
#include "terminal_text.h"
#include "texts.h"
#include "wire_encryption.h"

namespace {

using tabload::RunOutcome;

// A usage error: nothing was done. It names paths, names from the file and the
// database's columns.
RunOutcome UsageError(const std::string& message) {
    std::fprintf(stderr, "tabload-cli: %s\n", tabload::TerminalText(message).c_str());
    return RunOutcome::kNotStarted;
}

RunOutcome UsageError(tabload::RunRecord& record, const std::string& message) {
    record.Failed(message);
    return UsageError(message);
}

// Nothing was imported: the run rolled back, or never began.
RunOutcome Stopped(tabload::RunRecord* record) {
    const int signal = tabload::ReceivedSignal();
    const std::string why = "stopped by signal " + std::to_string(signal) + "; nothing was imported";
    if (record) record->Failed(why);
    std::fprintf(stderr, "tabload-cli: %s\n", why.c_str());
    return RunOutcome::StoppedBy(signal);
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

std::string UserName(const tabload::CliOptions& options) {
    if (options.user) return *options.user;
    const char* fromEnvironment = std::getenv("ISC_USER");
    return fromEnvironment ? fromEnvironment : "";
}

// What a run came to when its commit went out, or may have.
RunOutcome DecidedByCommit(const tabload::CliOptions& options, const tabload::ImportResult& result) {
    if (result.commitOutcomeUnknown) return RunOutcome::kCommitOutcomeUnknown;
    if (options.dryRun) std::fputs("tabload-cli: dry run: everything was rolled back, nothing was committed\n", stderr);
    return result.refusedLines > 0 ? RunOutcome::kCompletedWithRefusedLines : RunOutcome::kCompleted;
}

// The import itself, once the options are read and the report is open.
RunOutcome Import(const tabload::CliOptions& options, tabload::SignalCancellation& signalHandling,
                  tabload::RunRecord& record) {
    using namespace tabload;
    // Everything that can be checked without the database is checked before it is touched.
    if (const auto problem = CsvProblem(options.csvPath)) return UsageError(record, *problem);
    if (options.rejectsPath) {
        try {
            record.OpenRejects(*options.rejectsPath, ProtectedPaths(options, options.reportPath));
        } catch (const EInOutError& e) {
            // Also the end of a wait for a FIFO's reader.
            if (ReceivedSignal() != 0) return Stopped(&record);
            return UsageError(record, e.what());
        }
    }

    TerminalFrontEnd frontEnd(Credentials{UserName(options), ReadPassword()});
    if (ReceivedSignal() != 0) return Stopped(&record);
    // The terminal prints each event before the files keep it.
    ListenerPair listeners(frontEnd, record);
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
        const bool connected =
            session.ConnectDatabase({options.server, options.database, options.charset, options.wireCrypt});
        if (ReceivedSignal() != 0) return Stopped(&record);
        if (!connected) {
            frontEnd.PrintCause(session.ConnectFailureCause());
            // The client's words do not say what was missing.
            if (UserName(options).empty() && !OpensEmbedded({options.server, options.database, options.charset}))
                std::fputs("tabload-cli: no user name was given, and a server needs one: --user NAME, or the "
                           "variable ISC_USER\n",
                           stderr);
            record.Failed(std::string(texts::kConnectFailed) + "\n" + session.ConnectFailureCause());
            return RunOutcome::kNotStarted;
        }
        const std::optional<bool> encrypted = LinkEncrypted(session);
        record.LinkEncrypted(encrypted);
        if (encrypted && !*encrypted)
            std::fputs("tabload-cli: the link to the server is not encrypted (--wire-crypt required refuses such "
                       "a connection)\n",
                       stderr);
        if (!IsUserTable(session, options.table)) return UsageError(record, "--table: no user table " + options.table);

        const RegionalSettings settings = RegionalSettings::FromSystemLocale();
        ImportRun run(session, frontEnd, frontEnd, settings, &listeners, &stop);
        const ImportResult result = run.Run(ImportRequestOf(options));
        // Committed or not, the refused lines stay where the user will look for them.
        record.RunEnded(result);
        // The commit decided: a signal that came after it changes nothing.
        if (result.completed || result.commitOutcomeUnknown) return DecidedByCommit(options, result);
    } catch (const EColumnChoice& e) {
        // Found before anything was done.
        return UsageError(record, std::string(options.matchHeader ? "--match-header: " : "--columns: ") + e.what());
    } catch (const EClientLibraryError& e) {
        std::fprintf(stderr, "%s\n", TerminalText(e.what()).c_str());
        record.Failed(e.what());
        return RunOutcome::kNotStarted;
    } catch (const std::exception& e) {
        // What the run leaves to its caller (a table that cannot be opened) is told as the run tells its own failures.
        frontEnd.ShowMessage(texts::kRunFailed, texts::kErrorCaption, MessageIcon::Error, MessageOwner::MainWindow);
        listeners.RunFailed(DiagnosticText(e));
    }
    if (ReceivedSignal() != 0) return Stopped(&record);
    return RunOutcome::kFailed;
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
        return UsageError(std::string("cannot start: ") + e.what()).ExitCode();
    }
    const std::vector<std::string> args(argv, argv + argc);
    const CliParseResult parsed = ParseCliOptions(args);
    if (parsed.helpRequested) {
        std::fputs(kCliUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kCliHelp, stdout);
        return RunOutcome(RunOutcome::kCompleted).ExitCode();
    }
    if (parsed.versionRequested) {
        std::printf("tabload-cli %s\n", TABLOAD_VERSION);
        return RunOutcome(RunOutcome::kCompleted).ExitCode();
    }
    if (!parsed.options) {
        std::fprintf(stderr, "tabload-cli: %s\n%s", TerminalText(parsed.error).c_str(), kCliUsage);
        return RunOutcome(RunOutcome::kNotStarted).ExitCode();
    }
    const CliOptions& options = *parsed.options;

    // The report's place is checked first: every later outcome is reported there.
    RunRecord record;
    if (options.reportPath) {
        try {
            record.OpenReport(options, ProtectedPaths(options, options.rejectsPath), TABLOAD_VERSION);
        } catch (const EInOutError& e) {
            // Also the end of a wait for a FIFO's reader.
            if (ReceivedSignal() != 0) return Stopped(nullptr).ExitCode();
            return UsageError(e.what()).ExitCode();
        }
    }

    RunOutcome outcome = RunOutcome::kNotStarted;
    try {
        outcome = Import(options, *signalHandling, record);
    } catch (const std::exception& e) {
        // Only what comes before the import begins gets here: the run catches its own.
        outcome = UsageError(record, std::string("cannot start: ") + e.what());
    }
    record.Finish(outcome);
    return outcome.ExitCode();
}
