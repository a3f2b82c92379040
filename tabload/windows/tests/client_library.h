#pragma once
// The Firebird client library as the Windows programs load it: "gds32.dll" from the
// program's own folder (LoadLibraryA, GetProcAddress), with what the tests need
// around its handles.
#include <windows.h>

#include <ibase.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tabload::windows::test {

// Every entry point tabload's database layer resolves (tabload/db/fb_client.cpp).
#define TABLOAD_DATABASE_LAYER_CALLS(X)                                                            \
    X(isc_attach_database) X(isc_detach_database) X(isc_database_info) X(isc_start_transaction)   \
    X(isc_commit_transaction) X(isc_rollback_transaction) X(isc_dsql_allocate_statement)          \
    X(isc_dsql_prepare) X(isc_dsql_describe) X(isc_dsql_describe_bind) X(isc_dsql_execute)        \
    X(isc_dsql_execute2) X(isc_dsql_fetch) X(isc_dsql_free_statement) X(isc_create_blob2)         \
    X(isc_put_segment) X(isc_close_blob) X(isc_cancel_blob) X(fb_interpret) X(isc_vax_integer)   \
    X(fb_cancel_operation) X(fb_shutdown_callback)

// What the tests use besides: a database of their own, reading back, the struct tm calls.
#define TABLOAD_TEST_ONLY_CALLS(X)                                                                 \
    X(isc_dsql_execute_immediate) X(isc_drop_database) X(isc_open_blob2) X(isc_get_segment)       \
    X(isc_sqlcode) X(fb_shutdown) X(isc_encode_timestamp) X(isc_decode_timestamp)                 \
    X(isc_encode_sql_date) X(isc_decode_sql_date) X(isc_encode_sql_time) X(isc_decode_sql_time)

/// gds32.dll beside this program.
std::filesystem::path ClientLibraryBesideProgram();

/// The loaded library; it stays loaded until the process ends, as the library's threads
/// may outlive an unload.
class ClientLibrary {
public:
    /// Throws std::runtime_error naming the file or the entry point that is missing.
    explicit ClientLibrary(const std::filesystem::path& file);
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

    HMODULE module() const noexcept { return module_; }

#define TABLOAD_CLIENT_MEMBER(name) decltype(&::name) name = nullptr;
    TABLOAD_DATABASE_LAYER_CALLS(TABLOAD_CLIENT_MEMBER)
    TABLOAD_TEST_ONLY_CALLS(TABLOAD_CLIENT_MEMBER)
#undef TABLOAD_CLIENT_MEMBER

private:
    HMODULE module_ = nullptr;
};

struct Status {
    ISC_STATUS_ARRAY values{};
    ISC_STATUS* get() noexcept { return values; }
    bool failed() const noexcept { return values[0] == isc_arg_gds && values[1] != 0; }
    ISC_STATUS code() const noexcept { return failed() ? values[1] : 0; }
    /// Whether any cluster of the vector names `gds`.
    bool names(ISC_STATUS gds) const noexcept;
};

/// The client's words for a status, lines joined by '\n'.
std::string Interpret(const ClientLibrary& fb, const Status& status);
/// Throws std::runtime_error with `call` and the client's words when the status failed.
void Check(const ClientLibrary& fb, const Status& status, std::string_view call);

struct Login {
    std::string user;
    std::string password;
    std::string charset;  ///< lc_ctype
};

/// A database parameter block: user, password, client character set, dialect 3.
std::string DatabaseParameters(const Login& login);

/// An attachment, detached when it goes.
class Connection {
public:
    Connection(const ClientLibrary& fb, const std::string& database, const Login& login);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    isc_db_handle* handle() noexcept { return &handle_; }
    const ClientLibrary& fb() const noexcept { return fb_; }

private:
    const ClientLibrary& fb_;
    isc_db_handle handle_ = 0;
};

/// A transaction started with the variadic isc_start_transaction, rolled back when it
/// goes uncommitted.
class Transaction {
public:
    /// Read-write, concurrency, wait: the client's default when `tpb` is empty.
    Transaction(Connection& connection, std::string_view tpb = {});
    /// One transaction over two attachments.
    Transaction(Connection& first, Connection& second);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    isc_tr_handle* handle() noexcept { return &handle_; }
    void Commit();

private:
    const ClientLibrary& fb_;
    isc_tr_handle handle_ = 0;
};

/// A descriptor area of `count` variables, each with a buffer once Allocate has run.
class Sqlda {
public:
    explicit Sqlda(short count);
    // Moved, the variables keep pointing at their buffers; a copy would not.
    Sqlda(Sqlda&&) = default;
    Sqlda& operator=(Sqlda&&) = default;
    Sqlda(const Sqlda&) = delete;
    Sqlda& operator=(const Sqlda&) = delete;
    XSQLDA* get() noexcept { return reinterpret_cast<XSQLDA*>(storage_.data()); }
    XSQLVAR& operator[](int i) noexcept { return get()->sqlvar[i]; }
    short count() noexcept { return get()->sqld; }
    /// Gives every described variable a buffer of its length and a null indicator.
    void Allocate();

private:
    std::vector<std::uint64_t> storage_;
    std::vector<std::vector<char>> buffers_;
    std::vector<short> nulls_;
};

/// A statement, dropped when it goes. Prepare describes the output, then the input.
class Statement {
public:
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Prepare(Transaction& transaction, const std::string& sql);
    /// Executes with `in`; the status is the caller's to read.
    void Execute(Transaction& transaction, Status& status);
    void Execute(Transaction& transaction);
    /// False once there are no more rows.
    bool Fetch();

    isc_stmt_handle* handle() noexcept { return &handle_; }
    Sqlda in{1};
    Sqlda out{1};

private:
    const ClientLibrary& fb_;
    isc_stmt_handle handle_ = 0;
};

/// Text of a described VARCHAR or CHAR variable.
std::string TextOf(const XSQLVAR& var);
/// Sets a VARCHAR variable from its buffer; throws when the bytes do not fit.
void SetText(XSQLVAR& var, std::string_view bytes);

/// Writes `bytes` into a new blob in segments and returns its id.
ISC_QUAD WriteBlob(Connection& connection, Transaction& transaction, std::string_view bytes);
std::string ReadBlob(Connection& connection, Transaction& transaction, ISC_QUAD id);

}  // namespace tabload::windows::test
