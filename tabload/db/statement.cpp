#include "statement.h"

#include "errors.h"
#include "fb_status.h"

namespace tabload {

void Statement::Prepare(Attachment& attachment, TransactionHandle& transaction, const std::string& sql,
                        int dialect) {
    Drop();
    const FbClient& client = attachment.client();
    handle_.SetClient(client);
    StatusVector status;
    client.dsql_allocate_statement(status.get(), attachment.handle(), handle_.get());
    Check(client, status, "isc_dsql_allocate_statement");
    output_ = Sqlda(1);
    client.dsql_prepare(status.get(), transaction.handle(), handle_.get(), 0, sql.c_str(),
                        static_cast<unsigned short>(dialect), output_.get());
    if (status.failed()) {
        Drop();
        Check(client, status, "isc_dsql_prepare");
    }
    if (output_.count() > output_.capacity()) {
        output_ = Sqlda(output_.count());
        client.dsql_describe(status.get(), handle_.get(), static_cast<unsigned short>(dialect), output_.get());
        if (status.failed()) {
            Drop();
            Check(client, status, "isc_dsql_describe");
        }
    }
}

Sqlda Statement::DescribeInput(int dialect) {
    Sqlda input(1);
    StatusVector status;
    Client().dsql_describe_bind(status.get(), handle_.get(), static_cast<unsigned short>(dialect), input.get());
    Check(Client(), status, "isc_dsql_describe_bind");
    if (input.count() > input.capacity()) {
        Sqlda larger(input.count());
        Client().dsql_describe_bind(status.get(), handle_.get(), static_cast<unsigned short>(dialect),
                                    larger.get());
        Check(Client(), status, "isc_dsql_describe_bind");
        return larger;
    }
    return input;
}

void Statement::Execute(TransactionHandle& transaction, int dialect, XSQLDA* input) {
    StatusVector status;
    Client().dsql_execute(status.get(), transaction.handle(), handle_.get(), static_cast<unsigned short>(dialect),
                          input);
    Check(Client(), status, "isc_dsql_execute");
}

bool Statement::Fetch(int dialect) {
    StatusVector status;
    const ISC_STATUS result =
        Client().dsql_fetch(status.get(), handle_.get(), static_cast<unsigned short>(dialect), output_.get());
    if (result == 100) return false;
    Check(Client(), status, "isc_dsql_fetch");
    return true;
}

void Statement::CloseCursor() {
    StatusVector status;
    Client().dsql_free_statement(status.get(), handle_.get(), DSQL_close);
    Check(Client(), status, "isc_dsql_free_statement");
}

}  // namespace tabload
