#include "attachment.h"

#include "errors.h"
#include "fb_status.h"

namespace tabload {

namespace {

constexpr const char* kNotAttached = "Database not connected";

}  // namespace

Attachment::Attachment(const FbClient& client, const std::string& databaseName, std::string_view dpb) {
    handle_.SetClient(client);
    StatusVector status;
    client.attach_database(status.get(), 0, databaseName.c_str(), handle_.get(), static_cast<short>(dpb.size()),
                           dpb.data());
    if (status.failed()) handle_.Forget();
    Check(client, status, "isc_attach_database");
}

int Attachment::QueryDialect() {
    const FbClient& client = handle_.LiveClient(kNotAttached);
    const char items[] = {isc_info_db_sql_dialect, isc_info_end};
    char buffer[64] = {};
    StatusVector status;
    client.database_info(status.get(), handle_.get(), sizeof items, items, sizeof buffer, buffer);
    Check(client, status, "isc_database_info");
    if (static_cast<unsigned char>(buffer[0]) != isc_info_db_sql_dialect) return 1;
    const short length = static_cast<short>(client.vax_integer(buffer + 1, 2));
    if (length <= 0 || length > 4) return 1;
    return static_cast<int>(client.vax_integer(buffer + 3, length));
}

void Attachment::CancelOperation() noexcept {
    if (!handle_.live()) return;
    StatusVector ignored;  // nothing in progress is no failure
    handle_.client()->cancel_operation(ignored.get(), handle_.get(), fb_cancel_raise);
}

void Attachment::Detach() {
    if (!handle_.live()) return;
    const FbClient& client = *handle_.client();
    StatusVector status;
    client.detach_database(status.get(), handle_.get());
    handle_.Forget();
    Check(client, status, "isc_detach_database");
}

}  // namespace tabload
