#pragma once
// One prepared statement; dropped when its owner goes away.
#include <string>

#include "attachment.h"
#include "sqlda.h"
#include "transaction_handle.h"

namespace tabload {

class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    /// Allocates and prepares; the output description is available afterwards.
    void Prepare(Attachment& attachment, TransactionHandle& transaction, const std::string& sql,
                 int dialect);
    bool prepared() const noexcept { return handle_ != 0; }

    /// Column descriptions of the result (empty for statements without one).
    Sqlda& output() noexcept { return output_; }
    /// Parameter descriptions as the server expects them.
    Sqlda DescribeInput(int dialect);

    void Execute(TransactionHandle& transaction, int dialect, XSQLDA* input);
    /// Fetches into output(); false at the end of the rows.
    bool Fetch(int dialect);
    /// Closes an open cursor, keeping the preparation.
    void CloseCursor();
    void Drop() noexcept;

private:
    /// The client, once prepared; EDatabaseError before.
    const FbClient& Client() const;
    const FbClient* client_ = nullptr;
    isc_stmt_handle handle_ = 0;
    Sqlda output_{1};
};

}  // namespace tabload
