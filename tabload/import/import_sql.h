#pragma once
// The texts of the import's statements, as the server receives them: the delete
// of the old rows, the insert of one line, and the block that inserts many.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabload {

/// Where the import's inserts write, every name as the statements write it.
struct InsertTarget {
    std::string table;
    /// The columns a field is written to, in the order of the values.
    std::vector<std::string> columns;
    /// Name the columns; otherwise the insert fills them by position, and
    /// `columns` must then be all of the table's columns.
    bool nameColumns = true;
};

/// Deletes every row of the table.
std::string DeleteRowsSql(const std::string& table);

/// One line's insert: one "?" per column, each line of the text ended by CR LF.
std::string LineInsertSql(const InsertTarget& target);

/// The EXECUTE BLOCK for `lines` lines: typed inputs (the columns' own types) and
/// one insert per line, each on a text line of its own, in a block of its own
/// that undoes it alone at its failure, gives the line's index as a row
/// (REFUSED_AT) and raises the insert's error again. Run as a cursor it gives no
/// row when every line went in; otherwise the row, the lines before it staying in,
/// and then the insert's error, with nothing after it run.
std::string BlockInsertSql(const InsertTarget& target, std::size_t lines);

/// The cause of the error that ended a block at its line `line` (counted from 0),
/// as that line's insert alone gives it: the server's text without the positions
/// in the block that end it ("At block line: 3, col: 7"). Nothing when the text
/// does not end with that line's position.
std::optional<std::string> LineCauseInBlock(std::string_view failure, std::size_t line);

}  // namespace tabload
