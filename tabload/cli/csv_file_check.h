#pragma once
// Whether the CSV file can be imported, checked before the database is touched.
#include <optional>
#include <string>

namespace tabload {

/// Why the file at `path` cannot be imported, if it cannot: the system's reason,
/// or that it is no regular file (it is read twice: a pipe or a device would
/// lose lines between the passes).
std::optional<std::string> CsvProblem(const std::string& path);

}  // namespace tabload
