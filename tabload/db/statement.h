#pragma once
// One prepared statement; dropped when its owner goes away.
#include <string>

#include "attachment.h"
#include "client_handle.h"
#include "sqlda.h"
#include "transaction_handle.h"

namespace tabload {

class Statement {
public:
    /// Allocates and prepares; the output description is available afterwards.
    void Prepare(Attachment& attachment, TransactionHandle& transaction, const std::string& sql,
                 int dialect);
    bool prepared() const noexcept { return handle_.live(); }

    /// Column descriptions of the result (empty for statements without one).
    Sqlda& output() noexcept { return output_; }
    /// Parameter descriptions as the server expects them.
    Sqlda DescribeInput(int dialect);

    void Execute(TransactionHandle& transaction, int dialect, XSQLDA* input);
    /// Fetches into output(); false at the end of the rows.
    bool Fetch(int dialect);
    /// Closes an open cursor, keeping the preparation.
    void CloseCursor();
    void Drop() noexcept { handle_.Reset(); }

private:
    struct End {
        void operator()(const FbClient& client, StatusVector& status, isc_stmt_handle* handle) const {
            client.dsql_free_statement(status.get(), handle, DSQL_drop);
        }
    };
    /// The client, once prepared; EDatabaseError before.
    const FbClient& Client() const { return handle_.LiveClient("Statement is not prepared"); }

    ClientHandle<isc_stmt_handle, End> handle_;
    Sqlda output_{1};
};

}  // namespace tabload
