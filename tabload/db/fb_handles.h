#pragma once
// Move-only owners of the client library's handles. Destructors never throw:
// an attachment is detached, a transaction rolled back, a statement dropped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fb_client.h"

namespace tabload {

class Attachment {
public:
    Attachment() = default;
    /// Attaches with the given database name and parameter block.
    Attachment(const FbClient& client, const std::string& databaseName, std::string_view dpb);
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    ~Attachment();

    explicit operator bool() const noexcept { return handle_ != 0; }
    isc_db_handle* handle() noexcept { return &handle_; }
    const FbClient& client() const noexcept { return *client_; }

    /// The database's SQL dialect (info item 62); 1 when the server does not answer it.
    int QueryDialect();
    /// Detaches; throws when the server refuses, leaving the handle dropped anyway.
    void Detach();

private:
    const FbClient* client_ = nullptr;
    isc_db_handle handle_ = 0;
};

class TransactionHandle {
public:
    TransactionHandle() = default;
    TransactionHandle(TransactionHandle&& other) noexcept;
    TransactionHandle& operator=(TransactionHandle&& other) noexcept;
    ~TransactionHandle();

    /// Starts a transaction with the given parameter block; an empty one gives the
    /// client's defaults (snapshot, wait, read-write).
    void Start(Attachment& attachment, std::string_view tpb = {});
    void Commit();
    void Rollback();
    bool active() const noexcept { return handle_ != 0; }
    isc_tr_handle* handle() noexcept { return &handle_; }

private:
    const FbClient* client_ = nullptr;
    isc_tr_handle handle_ = 0;
};

/// An XSQLDA with room for a given number of columns.
class Sqlda {
public:
    explicit Sqlda(int columns = 1);
    XSQLDA* get() noexcept { return reinterpret_cast<XSQLDA*>(storage_.get()); }
    const XSQLDA* get() const noexcept { return reinterpret_cast<const XSQLDA*>(storage_.get()); }
    XSQLVAR& var(int i) noexcept { return get()->sqlvar[i]; }
    int count() const noexcept { return get()->sqld; }
    int capacity() const noexcept { return get()->sqln; }

private:
    std::unique_ptr<std::max_align_t[]> storage_;
};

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
    const FbClient* client_ = nullptr;
    isc_stmt_handle handle_ = 0;
    Sqlda output_{1};
};

/// Creates a blob in a transaction and writes bytes into it; gives its id.
ISC_QUAD WriteBlob(Attachment& attachment, TransactionHandle& transaction, std::string_view bytes);

}  // namespace tabload
