#pragma once
// The texts of the import's statements, as the server receives them: the delete
// of the old rows, the insert of one line, and the block that inserts many.
#include <cstddef>
#include <string>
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
/// that undoes it alone at its failure; the lines after a refused one are passed
/// over. Run as a cursor it gives one row at its end: the refused line's index
/// (REFUSED_AT, counted from 0), NULL when every line went in. The lines before
/// a refused one stay in, none after it ran.
std::string BlockInsertSql(const InsertTarget& target, std::size_t lines);

}  // namespace tabload
