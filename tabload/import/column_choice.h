#pragma once
// The table columns a line's fields fill when names pick them (the file's header
// line, or a list the user gives) instead of the table's column order.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "csv_field_splitter.h"
#include "errors.h"
#include "table_columns.h"

namespace tabload {

/// The names do not pick columns that a line can fill. Found before anything is
/// done: the run has neither deleted nor inserted.
class EColumnChoice : public Exception {
public:
    explicit EColumnChoice(const std::string& message) : Exception("EColumnChoice", message) {}
};

/// The names of a header line or a list, split as a line's fields are.
std::vector<std::string> ColumnNamesOf(std::string_view line, char delimiter = kDefaultDelimiter,
                                       CharacterStepping stepping = {});

/// For each name in order, the index in `columns` of the column it names.
/// Spaces around a name do not count. Dialect 1 reads a name as the database
/// reads an unquoted name: a-z upper-cased, then the same name. Dialect 3 takes
/// the column of exactly that name, else the one column whose name differs only
/// in the case of a-z. Fails with every name that names no column, more than
/// one column, a computed column, a column named before, or (dialect 1) a column
/// that cannot be written without quotes.
std::vector<std::size_t> ChooseColumns(const ColumnList& columns, const std::vector<std::string>& names,
                                       int dialect);

}  // namespace tabload
