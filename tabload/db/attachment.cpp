#include "attachment.h"

#include <utility>

#include "errors.h"
#include "fb_status.h"

namespace tabload {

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
    Client().database_info(status.get(), &handle_, sizeof items, items, sizeof buffer, buffer);
    Check(*client_, status, "isc_database_info");
    if (static_cast<unsigned char>(buffer[0]) != isc_info_db_sql_dialect) return 1;
    const short length = static_cast<short>(Client().vax_integer(buffer + 1, 2));
    if (length <= 0 || length > 4) return 1;
    return static_cast<int>(Client().vax_integer(buffer + 3, length));
}

void Attachment::CancelOperation() noexcept {
    if (!handle_) return;
    StatusVector ignored;  // nothing in progress is no failure
    client_->cancel_operation(ignored.get(), &handle_, fb_cancel_raise);
}

void Attachment::Detach() {
    if (!handle_) return;
    StatusVector status;
    client_->detach_database(status.get(), &handle_);
    handle_ = 0;
    Check(*client_, status, "isc_detach_database");
}

const FbClient& Attachment::Client() const {
    if (!handle_) throw EDatabaseError("Database not connected");
    return *client_;
}

}  // namespace tabload
