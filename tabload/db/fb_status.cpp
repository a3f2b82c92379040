#include "fb_status.h"

#include <algorithm>
#include <iterator>

#include "errors.h"

namespace tabload {

namespace {

// Codes that speak of the connection or the database itself rather than of the
// statement: once one is seen, every further line would fail the same way.
constexpr ISC_STATUS kDatabaseLevelCodes[] = {
    // connection lost or never there
    isc_network_error, isc_net_read_err, isc_net_write_err, isc_net_server_shutdown, isc_conn_lost,
    isc_lost_db_connection, isc_bad_db_handle, isc_bad_trans_handle, isc_unavailable,
    // the database is shut down or the attachment was ended
    isc_shutdown, isc_shutinprog, isc_att_shutdown,
    // the database cannot be written
    isc_read_only_database, isc_io_error, isc_io_read_err, isc_io_write_err, isc_io_create_err,
    isc_io_open_err, isc_io_access_err, isc_io_32bit_exceeded_err, isc_sys_request, isc_old_no_space,
    isc_db_corrupt, isc_virmemexh,
    // the current call was cancelled on request
    isc_cancelled,
};

// The connection itself is gone: what the server did with the last call is not known.
constexpr ISC_STATUS kLostConnectionCodes[] = {
    isc_network_error, isc_net_read_err, isc_net_write_err, isc_net_server_shutdown, isc_conn_lost,
    isc_lost_db_connection,
};

// Whether the status names one of `codes`.
template <std::size_t N>
bool Names(const StatusVector& status, const ISC_STATUS (&codes)[N]) {
    // The vector is a sequence of (kind, value) clusters; a string kind with a
    // length carries two values.
    for (std::size_t i = 0; i + 1 < std::size(status.values) && status.values[i] != isc_arg_end;) {
        const ISC_STATUS kind = status.values[i];
        if (kind == isc_arg_gds && std::find(std::begin(codes), std::end(codes), status.values[i + 1]) != std::end(codes))
            return true;
        i += kind == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

}  // namespace

bool ConcernsDatabase(const StatusVector& status) { return Names(status, kDatabaseLevelCodes); }

bool LostConnection(const StatusVector& status) { return Names(status, kLostConnectionCodes); }

std::string InterpretStatus(const FbClient& client, const StatusVector& status) {
    std::string text;
    const ISC_STATUS* cursor = status.values;
    char line[1024];
    while (client.interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

void Check(const FbClient& client, const StatusVector& status, std::string_view call) {
    if (!status.failed()) return;
    // The client's words; the call that failed kept apart, for whoever diagnoses it.
    const std::string text = InterpretStatus(client, status);
    if (text.empty()) throw EDatabaseError(std::string(call) + " failed", ConcernsDatabase(status));
    throw EDatabaseError(text, ConcernsDatabase(status), std::string(call));
}

}  // namespace tabload
