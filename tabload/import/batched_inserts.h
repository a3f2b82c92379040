#pragma once
// How the run's lines go to the database, and their sending. The policy is
// decided here once per run from what was asked, the session and the table:
// blocks where the table allows them, one insert per line where a refused
// line's insert running twice could show (unless blocks are asked for
// explicitly), and, embedded, a while of one insert per line after each refused
// line. The run hands lines over in file order and hears refusals by number; it
// knows nothing of blocks.
//
// A block is one EXECUTE BLOCK holding one INSERT per line, with the outcome of
// one insert per line in file order. Each insert sits in a block of its own that
// catches its failure: the failed insert is undone alone and the statement ends
// there, normally, naming the line; the lines before it stay in, as the work of
// any statement that ends stays, and none after it ran. The refused line then
// goes alone through the ordinary insert, which gives its own words; the lines
// after it wait for the next block. Blocks are about as long as the runs of lines
// between refused ones. When the block fails as a whole (a value its inputs
// cannot take), the server undoes all of it and its first half goes alone, down
// to a single line through the ordinary insert. Either way every line sees
// exactly the lines before it that went in, as one insert per line would. A
// refused line's insert runs twice, its work undone both times: hence the policy
// above for tables where that could show (generators, identity columns, work
// outside the transaction).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import_session.h"
#include "import_sql.h"

namespace tabload {

/// How many lines one block may carry for this row, within what Firebird 2.5
/// and later accept (statement text and input message well under 64 KB, at
/// most 255 contexts). 1 means the row is too wide for blocks.
std::size_t MaxLinesPerBlock(const InsertTarget& target, std::size_t rowMessageBytes);

class BatchedInserts {
public:
    /// Hears of a refused line: its number, its bytes as read, the column the
    /// database names as refused (empty when none) and the cause.
    /// Returns false to stop the run there: nothing more is sent, not even the
    /// lines already handed over.
    using Refusal = std::function<bool(std::int64_t lineNumber, std::string_view rawLine, std::string_view column,
                                       std::string_view cause)>;

    /// `transaction` holds the ordinary per-line insert into `target`, one
    /// parameter per column; `filled` are those columns' places in
    /// transaction.Columns(). `rowsPerCall` as the run was asked: 0 chooses, 1 is
    /// one insert per line, more caps the lines per block whatever the table.
    /// May ask the database what the table's inserts do.
    BatchedInserts(ImportTransaction& transaction, const ImportSession& session, InsertTarget target,
                   const std::vector<std::size_t>& filled, std::size_t rowsPerCall, Refusal refused);

    /// Set when blocks were asked for on a table where they may not give what
    /// one insert per line gives: what was found, to be told before the first line.
    const std::optional<std::string>& BlocksMayDiffer() const noexcept { return blocksMayDiffer_; }

    /// The value slots of the next line, to be converted into.
    std::span<ParamValue> NextValues();
    /// Takes the line whose values were just converted; sends when a block is
    /// full. `rawLine` is kept only while its line waits for a block: a line
    /// sent at once (one insert per line, or a long line) is never copied.
    void Add(std::int64_t lineNumber, std::string_view rawLine);
    /// Sends every line taken and not yet sent. After a refusal that stopped the
    /// run, neither Add nor Flush sends anything.
    void Flush();

    /// Calls made to the database for inserts so far: blocks and single lines.
    std::int64_t Calls() const noexcept { return calls_; }

private:
    /// Sends the first `count` waiting lines and drops those done.
    void Send(std::size_t count);
    /// Sends the first `count` waiting lines; gives how many from the front are done.
    std::size_t SendFront(std::size_t count);
    void InsertOne(std::size_t line);
    void Refuse(std::size_t line, std::string_view column, std::string_view cause);
    void DropFront(std::size_t count);
    std::string_view RawLine(std::size_t line) const;
    const std::string& BlockSql(std::size_t lines);

    ImportTransaction& transaction_;
    InsertTarget target_;
    Refusal refused_;
    std::size_t width_;        // values per line
    std::size_t limit_ = 1;    // the most lines a block may carry
    std::size_t current_ = 1;  // lines per block now: shorter while refused lines come close together
    std::size_t aloneAfterRefusal_ = 0;  // after a refused line, this many go one by one
    std::size_t aloneLeft_ = 0;  // lines still to go one by one after the last refused line
    std::vector<ParamValue> values_;  // the taken lines' values, line after line
    std::vector<std::int64_t> numbers_;
    std::vector<std::string> raws_;
    std::size_t taken_ = 0;
    // The last line taken, sent before Add returns: its bytes as the caller holds them.
    std::optional<std::string_view> unsavedRaw_;
    std::vector<std::string> blockSql_;  // by lines, built on first use
    std::int64_t calls_ = 0;
    std::optional<std::string> blocksMayDiffer_;
    bool stopped_ = false;  // a refusal stopped the run
};

}  // namespace tabload
