#include "batched_inserts.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "errors.h"

namespace tabload {

namespace {

// Each insert of a block is one context of the request; the server allows 255.
constexpr std::size_t kMostLinesPerBlock = 128;
// Firebird 2.5 takes statements and input messages of up to 64 KB; stay well inside.
constexpr std::size_t kTextBudget = 48 * 1024;
constexpr std::size_t kMessageBudget = 48 * 1024;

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

BatchedInserts::BatchedInserts(ImportTransaction& transaction, InsertTarget target, std::size_t rowMessageBytes,
                               std::size_t rowsPerCall, Refusal refused)
    : transaction_(transaction), target_(std::move(target)), refused_(std::move(refused)),
      width_(target_.columns.size()) {
    if (rowsPerCall != 1) {
        limit_ = MaxLinesPerBlock(target_, rowMessageBytes);
        if (rowsPerCall > 1) limit_ = std::min(limit_, rowsPerCall);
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
    numbers_[taken_] = lineNumber;
    raws_[taken_].assign(rawLine);
    ++taken_;
    if (taken_ >= current_) Flush();
}

void BatchedInserts::Flush() {
    // Taken off first: whatever escapes here fails the run, and no line may be
    // sent, or reported, a second time by a flush on the way out.
    const std::size_t pending = std::exchange(taken_, 0);
    std::size_t sent = 0;
    while (sent < pending) {
        const std::size_t left = pending - sent;
        // Blocks of the current size, then of powers of two, so few texts are prepared.
        const std::size_t count = left >= current_ ? current_ : std::bit_floor(left);
        SendBlock(sent, count);
        sent += count;
    }
}

const std::string& BatchedInserts::BlockSql(std::size_t lines) {
    if (blockSql_.size() <= lines) blockSql_.resize(lines + 1);
    if (blockSql_[lines].empty()) blockSql_[lines] = BlockInsertSql(target_, lines);
    return blockSql_[lines];
}

void BatchedInserts::SendBlock(std::size_t first, std::size_t count) {
    if (count == 1) {
        InsertOneByOne(first, 1);
        return;
    }
    const std::string& sql = BlockSql(count);
    if (!transaction_.PrepareBatch(sql)) {
        // No EXECUTE BLOCK on this server, or a row too wide for this many lines:
        // smaller blocks from now on, down to the per-line insert.
        limit_ = count / 2 < 2 ? 1 : count / 2;
        current_ = std::min(current_, limit_);
        for (std::size_t sent = 0; sent < count;) {
            const std::size_t part = std::min(current_, count - sent);
            SendBlock(first + sent, part);
            sent += part;
        }
        return;
    }
    std::optional<std::string> refusedAt;
    try {
        ++calls_;
        refusedAt = transaction_.ExecuteBatch(sql, std::span<const ParamValue>(values_).subspan(first * width_,
                                                                                            count * width_));
    } catch (const EDatabaseError& e) {
        if (e.concernsDatabase()) throw;
        // The server undid the whole block. Its lines go again in order: the first
        // half, then the second, each a block of its own, down to single lines
        // through the ordinary insert. Every line still sees exactly the lines
        // before it that went in, so a refused line is refused as it would be on
        // its own, with its own cause. Fewer lines per block while lines are refused.
        current_ = std::max<std::size_t>(1, current_ / 2);
        const std::size_t half = count / 2;
        SendBlock(first, half);
        SendBlock(first + half, count - half);
        return;
    }
    if (!refusedAt) {
        current_ = std::min(limit_, current_ * 2);
        return;
    }
    // The lines before the refused one are in, the refused one was undone and none
    // after it ran: that line again through the ordinary insert, which refuses it
    // with its own cause, then the rest.
    current_ = std::max<std::size_t>(1, current_ / 2);
    const std::size_t refused = std::min<std::size_t>(std::stoul(*refusedAt), count - 1);
    InsertOneByOne(first + refused, 1);
    for (std::size_t sent = refused + 1; sent < count;) {
        const std::size_t part = std::bit_floor(std::min(current_, count - sent));
        SendBlock(first + sent, part);
        sent += part;
    }
}

void BatchedInserts::InsertOneByOne(std::size_t first, std::size_t count) {
    for (std::size_t line = first; line < first + count; ++line) {
        try {
            ++calls_;
            transaction_.Execute(std::span<const ParamValue>(values_).subspan(line * width_, width_));
            if (count == 1) current_ = std::min(limit_, current_ * 2);
        } catch (const EDatabaseError& e) {
            // A lost connection or a read-only database is no fault of the line.
            if (e.concernsDatabase()) throw;
            refused_(numbers_[line], raws_[line], DiagnosticText(e));
        }
    }
}

}  // namespace tabload
