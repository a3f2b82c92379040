#pragma once
// The command line of tabload-cli.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attachment.h"
#include "import_run.h"

namespace tabload {

struct CliOptions {
    std::string database;
    std::string server;
    std::string charset;
    int dialect = 3;
    std::optional<std::string> user;
    std::string table;
    std::string csvPath;
    bool header = false;
    bool replace = false;
    std::optional<std::string> rejectsPath;
    int lockTimeoutSeconds = 0;   ///< 0 waits for a locked row without end
    int networkTimeoutSeconds = kDefaultNetworkTimeoutSeconds;  ///< a silent link fails the run; 0: the system's limit
    std::string wireCrypt;        ///< "Required", "Enabled" or "Disabled"; empty: the client library's setting
    std::size_t rowsPerCall = 0;  ///< lines per call to the database; 0 chooses, 1 is one insert per line
    bool dryRun = false;          ///< everything but the commit: rolled back at the end
    // For files from other programs:
    char delimiter = ',';                    ///< one byte: ',', ';', '|' or tab
    bool emptyAsNull = false;                ///< an empty field stores NULL in every column type
    std::optional<std::int64_t> maxRefused;  ///< more refused lines fail the run; none: no limit
    std::optional<std::string> reportPath;   ///< the JSON summary of the run
    // Columns picked by name instead of by position.
    bool matchHeader = false;          ///< the header line's names pick the columns
    std::vector<std::string> columns;  ///< the columns the fields fill, in order; empty: by position
};

struct CliParseResult {
    std::optional<CliOptions> options;
    std::string error;  ///< why the arguments were refused, when options is empty and no request below
    bool helpRequested = false;
    bool versionRequested = false;
};

/// What the import run is asked to do: the options that are the run's, in the run's terms.
ImportRequest ImportRequestOf(const CliOptions& options);

/// args[0] is the program. "--name value" and "--name=value" are both accepted.
CliParseResult ParseCliOptions(const std::vector<std::string>& args);

extern const char* const kCliUsage;
/// The usage and what each option does, for --help.
extern const char* const kCliHelp;

}  // namespace tabload
