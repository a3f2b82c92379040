#include "statement.h"

#include <utility>

#include "errors.h"
#include "fb_status.h"

namespace tabload {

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
    Client().dsql_describe_bind(status.get(), &handle_, static_cast<unsigned short>(dialect), input.get());
    Check(*client_, status, "isc_dsql_describe_bind");
    if (input.count() > input.capacity()) {
        Sqlda larger(input.count());
        Client().dsql_describe_bind(status.get(), &handle_, static_cast<unsigned short>(dialect),
                                    larger.get());
        Check(*client_, status, "isc_dsql_describe_bind");
        return larger;
    }
    return input;
}

void Statement::Execute(TransactionHandle& transaction, int dialect, XSQLDA* input) {
    StatusVector status;
    Client().dsql_execute(status.get(), transaction.handle(), &handle_, static_cast<unsigned short>(dialect),
                          input);
    Check(*client_, status, "isc_dsql_execute");
}

bool Statement::Fetch(int dialect) {
    StatusVector status;
    const ISC_STATUS result =
        Client().dsql_fetch(status.get(), &handle_, static_cast<unsigned short>(dialect), output_.get());
    if (result == 100) return false;
    Check(*client_, status, "isc_dsql_fetch");
    return true;
}

void Statement::CloseCursor() {
    StatusVector status;
    Client().dsql_free_statement(status.get(), &handle_, DSQL_close);
    Check(*client_, status, "isc_dsql_free_statement");
}

const FbClient& Statement::Client() const {
    if (!handle_) throw EDatabaseError("Statement is not prepared");
    return *client_;
}

}  // namespace tabload
