#include "fb_handles.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fb_status.h"

namespace tabload {

// --- Attachment -------------------------------------------------------------

Attachment::Attachment(const FbClient& client, const std::string& databaseName, std::string_view dpb)
    : client_(&client) {
    StatusVector status;
    client.attach_database(status.get(), 0, databaseName.c_str(), &handle_,
                           static_cast<short>(dpb.size()), dpb.data());
    if (status.failed()) handle_ = 0;
    Check(client, status, "isc_attach_database");
}

Attachment::Attachment(Attachment&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

Attachment& Attachment::operator=(Attachment&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            StatusVector ignored;
            client_->detach_database(ignored.get(), &handle_);
        }
        client_ = other.client_;
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

Attachment::~Attachment() {
    if (handle_) {
        StatusVector ignored;
        client_->detach_database(ignored.get(), &handle_);
    }
}

int Attachment::QueryDialect() {
    const char items[] = {isc_info_db_sql_dialect, isc_info_end};
    char buffer[64] = {};
    StatusVector status;
    client_->database_info(status.get(), &handle_, sizeof items, items, sizeof buffer, buffer);
    Check(*client_, status, "isc_database_info");
    if (static_cast<unsigned char>(buffer[0]) != isc_info_db_sql_dialect) return 1;
    const short length = static_cast<short>(client_->vax_integer(buffer + 1, 2));
    if (length <= 0 || length > 4) return 1;
    return static_cast<int>(client_->vax_integer(buffer + 3, length));
}

void Attachment::Detach() {
    if (!handle_) return;
    StatusVector status;
    client_->detach_database(status.get(), &handle_);
    handle_ = 0;
    Check(*client_, status, "isc_detach_database");
}

// --- TransactionHandle ------------------------------------------------------

TransactionHandle::TransactionHandle(TransactionHandle&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)) {}

TransactionHandle& TransactionHandle::operator=(TransactionHandle&& other) noexcept {
    if (this != &other) {
        if (handle_) {
            StatusVector ignored;
            client_->rollback_transaction(ignored.get(), &handle_);
        }
        client_ = other.client_;
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

TransactionHandle::~TransactionHandle() {
    if (handle_) {
        StatusVector ignored;
        client_->rollback_transaction(ignored.get(), &handle_);
    }
}

void TransactionHandle::Start(Attachment& attachment, std::string_view tpb) {
    client_ = &attachment.client();
    StatusVector status;
    client_->start_transaction(status.get(), &handle_, 1, attachment.handle(), static_cast<unsigned short>(tpb.size()),
                               tpb.empty() ? nullptr : tpb.data());
    if (status.failed()) handle_ = 0;
    Check(*client_, status, "isc_start_transaction");
}

void TransactionHandle::Commit() {
    StatusVector status;
    client_->commit_transaction(status.get(), &handle_);
    Check(*client_, status, "isc_commit_transaction");
    handle_ = 0;
}

void TransactionHandle::Rollback() {
    StatusVector status;
    client_->rollback_transaction(status.get(), &handle_);
    Check(*client_, status, "isc_rollback_transaction");
    handle_ = 0;
}

// --- Sqlda -------------------------------------------------------------------

Sqlda::Sqlda(int columns) {
    columns = std::max(columns, 1);
    const std::size_t bytes = XSQLDA_LENGTH(columns);
    const std::size_t cells = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    storage_ = std::make_unique<std::max_align_t[]>(cells);
    std::memset(storage_.get(), 0, cells * sizeof(std::max_align_t));
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(columns);
}

// --- Statement ---------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : client_(other.client_), handle_(std::exchange(other.handle_, 0)), output_(std::move(other.output_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        Drop();
        client_ = other.client_;
        handle_ = std::exchange(other.handle_, 0);
        output_ = std::move(other.output_);
    }
    return *this;
}

Statement::~Statement() { Drop(); }

void Statement::Drop() noexcept {
    if (handle_) {
        StatusVector ignored;
        client_->dsql_free_statement(ignored.get(), &handle_, DSQL_drop);
        handle_ = 0;
    }
}

void Statement::Prepare(Attachment& attachment, TransactionHandle& transaction, const std::string& sql,
                        int dialect) {
    Drop();
    client_ = &attachment.client();
    StatusVector status;
    client_->dsql_allocate_statement(status.get(), attachment.handle(), &handle_);
    Check(*client_, status, "isc_dsql_allocate_statement");
    output_ = Sqlda(1);
    client_->dsql_prepare(status.get(), transaction.handle(), &handle_, 0, sql.c_str(),
                          static_cast<unsigned short>(dialect), output_.get());
    if (status.failed()) {
        Drop();
        Check(*client_, status, "isc_dsql_prepare");
    }
    if (output_.count() > output_.capacity()) {
        output_ = Sqlda(output_.count());
        client_->dsql_describe(status.get(), &handle_, static_cast<unsigned short>(dialect), output_.get());
        if (status.failed()) {
            Drop();
            Check(*client_, status, "isc_dsql_describe");
        }
    }
}

Sqlda Statement::DescribeInput(int dialect) {
    Sqlda input(1);
    StatusVector status;
    client_->dsql_describe_bind(status.get(), &handle_, static_cast<unsigned short>(dialect), input.get());
    Check(*client_, status, "isc_dsql_describe_bind");
    if (input.count() > input.capacity()) {
        Sqlda larger(input.count());
        client_->dsql_describe_bind(status.get(), &handle_, static_cast<unsigned short>(dialect),
                                    larger.get());
        Check(*client_, status, "isc_dsql_describe_bind");
        return larger;
    }
    return input;
}

void Statement::Execute(TransactionHandle& transaction, int dialect, XSQLDA* input) {
    StatusVector status;
    client_->dsql_execute(status.get(), transaction.handle(), &handle_, static_cast<unsigned short>(dialect),
                          input);
    Check(*client_, status, "isc_dsql_execute");
}

bool Statement::Fetch(int dialect) {
    StatusVector status;
    const ISC_STATUS result =
        client_->dsql_fetch(status.get(), &handle_, static_cast<unsigned short>(dialect), output_.get());
    if (result == 100) return false;
    Check(*client_, status, "isc_dsql_fetch");
    return true;
}

void Statement::CloseCursor() {
    StatusVector status;
    client_->dsql_free_statement(status.get(), &handle_, DSQL_close);
    Check(*client_, status, "isc_dsql_free_statement");
}

// --- Blob --------------------------------------------------------------------

ISC_QUAD WriteBlob(Attachment& attachment, TransactionHandle& transaction, std::string_view bytes) {
    const FbClient& client = attachment.client();
    StatusVector status;
    ISC_QUAD id{};
    isc_blob_handle blob = 0;
    client.create_blob2(status.get(), attachment.handle(), transaction.handle(), &blob, &id, 0, nullptr);
    Check(client, status, "isc_create_blob2");
    try {
        constexpr std::size_t kSegment = 32 * 1024;
        for (std::size_t offset = 0; offset < bytes.size(); offset += kSegment) {
            const std::size_t length = std::min(kSegment, bytes.size() - offset);
            client.put_segment(status.get(), &blob, static_cast<unsigned short>(length),
                               bytes.data() + offset);
            Check(client, status, "isc_put_segment");
        }
        client.close_blob(status.get(), &blob);
        Check(client, status, "isc_close_blob");
    } catch (...) {
        if (blob) {
            StatusVector ignored;
            client.cancel_blob(ignored.get(), &blob);
        }
        throw;
    }
    return id;
}

}  // namespace tabload
