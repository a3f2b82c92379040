#include "batched_inserts.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "error_codes.h"
#include "errors.h"
#include "sql_names.h"

namespace tabload {

namespace {

// Each insert of a block is one context of the request; the server allows 255.
constexpr std::size_t kMostLinesPerBlock = 128;
// Firebird 2.5 takes statements and input messages of up to 64 KB; stay well inside.
constexpr std::size_t kTextBudget = 48 * 1024;
constexpr std::size_t kMessageBudget = 48 * 1024;
// A line longer than this goes at once, with the lines before it, rather than
// be copied to wait for a block: a single line may be as large as a file.
constexpr std::size_t kLongLine = 64 * 1024;
// The embedded engine has no round trip to save: measured, blocks were faster
// there while lines go in and slower while lines are refused more often than
// about one in 175, so after a refused line the next lines go one by one.
constexpr std::size_t kEmbeddedAloneAfterRefusal = 256;

// One line's values as the server takes them.
std::size_t RowMessageBytes(const ColumnList& columns, const std::vector<std::size_t>& filled) {
    std::size_t bytes = 0;
    // The value, its NULL flag and alignment.
    for (const std::size_t c : filled) bytes += static_cast<std::size_t>(columns[c].size) + 8;
    return bytes;
}

// The blocks' inputs take their types from the named columns, and dialect 1
// writes names unquoted.
bool BlocksCanNameColumns(const ColumnList& columns, const std::vector<std::size_t>& filled, int dialect) {
    if (dialect != 1) return true;
    return std::all_of(filled.begin(), filled.end(), [&](std::size_t c) { return WritableUnquoted(columns[c].name); });
}

}  // namespace

std::size_t MaxLinesPerBlock(const InsertTarget& target, std::size_t rowMessageBytes) {
    if (target.columns.empty()) return 1;
    // Measured with the columns named, the longer text. The last line's names
    // are the longest: measure them at the top.
    InsertTarget named = target;
    named.nameColumns = true;
    const std::size_t one = BlockInsertSql(named, 1).size();
    const std::size_t two = BlockInsertSql(named, 2).size();
    const std::size_t perLine = (two - one) + target.columns.size() * 4;  // longer parameter names later
    std::size_t lines = kMostLinesPerBlock;
    if (one < kTextBudget) lines = std::min(lines, (kTextBudget - one) / perLine + 1);
    else lines = 1;
    lines = std::min(lines, kMessageBudget / std::max<std::size_t>(rowMessageBytes, 1));
    return lines < 2 ? 1 : std::bit_floor(lines);
}

BatchedInserts::BatchedInserts(ImportTransaction& transaction, const ImportSession& session, InsertTarget target,
                               const std::vector<std::size_t>& filled, std::size_t rowsPerCall, Refusal refused)
    : transaction_(transaction), target_(std::move(target)), refused_(std::move(refused)),
      width_(target_.columns.size()) {
    const ColumnList& columns = transaction_.Columns();
    const bool blocksPossible = BlocksCanNameColumns(columns, filled, transaction_.SQLDialect());
    // In blocks a refused line's insert runs twice, its work undone both times:
    // the automatic choice takes one insert per line where that could show.
    const std::optional<std::string> repeatShows =
        blocksPossible && rowsPerCall != 1 ? transaction_.EffectSeenWhenAnInsertRunsTwice() : std::nullopt;
    const std::size_t perCall = !blocksPossible || (rowsPerCall == 0 && repeatShows) ? 1 : rowsPerCall;
    if (perCall > 1) blocksMayDiffer_ = repeatShows;
    if (rowsPerCall == 0 && session.Embedded()) aloneAfterRefusal_ = kEmbeddedAloneAfterRefusal;
    if (perCall != 1) {
        limit_ = MaxLinesPerBlock(target_, RowMessageBytes(columns, filled));
        if (perCall > 1) limit_ = std::min(limit_, perCall);
    }
    current_ = limit_;
    values_.resize(limit_ * width_);
    numbers_.resize(limit_);
    raws_.resize(limit_);
}

std::span<ParamValue> BatchedInserts::NextValues() {
    return std::span<ParamValue>(values_).subspan(taken_ * width_, width_);
}

void BatchedInserts::Add(std::int64_t lineNumber, std::string_view rawLine) {
    if (stopped_) return;
    numbers_[taken_] = lineNumber;
    if (current_ == 1 || aloneLeft_ > 0 || rawLine.size() > kLongLine) {
        // Sent before the caller's bytes change: no copy of them.
        if (aloneLeft_ > 0) --aloneLeft_;
        unsavedRaw_ = rawLine;
        ++taken_;
        struct Forget {
            std::optional<std::string_view>& raw;
            ~Forget() { raw.reset(); }
        } forget{unsavedRaw_};
        Flush();
        if (rawLine.size() > kLongLine) {
            // The long values go too, not to be held for the rest of the run.
            for (ParamValue& value : values_)
                if (const auto* text = std::get_if<std::string>(&value); text && text->capacity() > kLongLine)
                    value = NullValue{};
        }
        return;
    }
    raws_[taken_].assign(rawLine);
    ++taken_;
    // A full block. The lines after a refused one wait for the next block.
    while (taken_ >= current_) Send(current_);
}

void BatchedInserts::Flush() {
    while (taken_ > 0) {
        // Blocks of the length now, then of powers of two, so few texts are prepared.
        Send(std::min(current_, std::bit_floor(taken_)));
    }
}

void BatchedInserts::Send(std::size_t count) {
    std::size_t done = 0;
    try {
        done = SendFront(count);
    } catch (...) {
        // Whatever escapes here fails the run: no line may be sent, or reported,
        // a second time by a flush on the way out.
        taken_ = 0;
        throw;
    }
    // The lines after the one that stopped the run are never sent.
    if (stopped_) taken_ = 0;
    else DropFront(done);
}

const std::string& BatchedInserts::BlockSql(std::size_t lines) {
    if (blockSql_.size() <= lines) blockSql_.resize(lines + 1);
    if (blockSql_[lines].empty()) blockSql_[lines] = BlockInsertSql(target_, lines);
    return blockSql_[lines];
}

std::size_t BatchedInserts::SendFront(std::size_t count) {
    if (count == 1) {
        InsertOne(0);
        return 1;
    }
    const std::string& sql = BlockSql(count);
    if (!transaction_.PrepareBatch(sql)) {
        // No EXECUTE BLOCK on this server, or a row too wide for this many lines:
        // smaller blocks from now on, down to the per-line insert.
        limit_ = count / 2 < 2 ? 1 : count / 2;
        current_ = std::min(current_, limit_);
        return SendFront(limit_ == 1 ? 1 : std::bit_floor(limit_));
    }
    ++calls_;
    const ImportTransaction::BatchRun run =
        transaction_.ExecuteBatch(sql, std::span<const ParamValue>(values_).subspan(0, count * width_));
    if (run.failure) {
        // The block failed as a whole (a value its inputs cannot take) and the
        // server undid all of it; its first half goes alone, down to a single
        // line through the ordinary insert, which refuses it with its own cause.
        return SendFront(count / 2);
    }
    if (!run.first) {
        current_ = std::min(limit_, current_ * 2);
        return count;
    }
    // The lines before the refused one are in, its insert was undone and none
    // after it ran. It goes again alone, seeing just what it saw in the block, for
    // its own words. The next blocks are about as long as the run of lines that
    // went in: lines sent past the next refused one are sent again.
    const std::size_t refused = std::min<std::size_t>(std::stoul(*run.first), count - 1);
    current_ = std::clamp<std::size_t>(std::bit_ceil(refused + 1), 2, limit_);
    InsertOne(refused);
    return refused + 1;
}

void BatchedInserts::InsertOne(std::size_t line) {
    try {
        ++calls_;
        transaction_.Execute(std::span<const ParamValue>(values_).subspan(line * width_, width_));
    } catch (const EDatabaseError& e) {
        // A lost connection or a read-only database is no fault of the line.
        if (e.concernsDatabase()) throw;
        Refuse(line, RefusedColumn(e), DiagnosticText(e));
    }
}

void BatchedInserts::Refuse(std::size_t line, std::string_view column, std::string_view cause) {
    aloneLeft_ = aloneAfterRefusal_;
    if (!refused_(numbers_[line], RawLine(line), column, cause)) stopped_ = true;
}

void BatchedInserts::DropFront(std::size_t count) {
    // The lines still waiting move to the front, in order; the values keep their
    // strings' room for the lines to come.
    std::rotate(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(count * width_),
                values_.begin() + static_cast<std::ptrdiff_t>(taken_ * width_));
    std::rotate(numbers_.begin(), numbers_.begin() + static_cast<std::ptrdiff_t>(count),
                numbers_.begin() + static_cast<std::ptrdiff_t>(taken_));
    std::rotate(raws_.begin(), raws_.begin() + static_cast<std::ptrdiff_t>(count),
                raws_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ -= count;
}

std::string_view BatchedInserts::RawLine(std::size_t line) const {
    // The unsaved line is the last one taken; nothing is taken while it is sent.
    if (unsavedRaw_ && line + 1 == taken_) return *unsavedRaw_;
    return raws_[line];
}

}  // namespace tabload
