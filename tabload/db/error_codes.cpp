#include "error_codes.h"

#include <algorithm>
#include <iterator>

#include "fb_client.h"
#include "sql_names.h"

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

// A row held or changed by another transaction: waited for in vain, or not at all.
constexpr ISC_STATUS kRowLockedCodes[] = {
    isc_update_conflict, isc_lock_conflict, isc_lock_timeout, isc_deadlock,
};

template <std::size_t N>
bool NamesAny(std::span<const DatabaseErrorCode> codes, const ISC_STATUS (&wanted)[N]) noexcept {
    return std::any_of(codes.begin(), codes.end(), [&](const DatabaseErrorCode& error) {
        return std::find(std::begin(wanted), std::end(wanted), error.code) != std::end(wanted);
    });
}

}  // namespace

bool ConcernsDatabase(std::span<const DatabaseErrorCode> codes) noexcept {
    return NamesAny(codes, kDatabaseLevelCodes);
}

bool LostConnection(std::span<const DatabaseErrorCode> codes) noexcept {
    return NamesAny(codes, kLostConnectionCodes);
}

bool RowLockedByAnother(std::span<const DatabaseErrorCode> codes) noexcept {
    return NamesAny(codes, kRowLockedCodes);
}

std::string RefusedColumn(const EDatabaseError& error) {
    // "validation error for column @1, value @2": @1 is the quoted table and column.
    for (const DatabaseErrorCode& code : error.codes()) {
        if (code.code != isc_not_valid || code.strings.empty()) continue;
        if (std::string name = LastOfQuotedNames(code.strings.front()); !name.empty()) return name;
    }
    return ColumnNamedInMessage(error.what());
}

}  // namespace tabload
