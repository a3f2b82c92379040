#pragma once
// One check for every client call: a failed status vector becomes an
// EDatabaseError carrying the client library's own text.
#include <string_view>

#include "fb_client.h"

namespace tabload {

/// A status vector with room for any error the client reports.
struct StatusVector {
    ISC_STATUS values[ISC_STATUS_LENGTH] = {};
    ISC_STATUS* get() noexcept { return values; }
    bool failed() const noexcept { return values[0] == 1 && values[1] != 0; }
};

/// The client's text for a failed status, lines joined with "\n".
std::string InterpretStatus(const FbClient& client, const StatusVector& status);

/// Whether the failure concerns the connection or the database rather than the statement.
bool ConcernsDatabase(const StatusVector& status);

/// Whether the failure says the connection to the server was lost.
bool LostConnection(const StatusVector& status);

/// Throws EDatabaseError with the client's text when the status holds an error.
void Check(const FbClient& client, const StatusVector& status, std::string_view call);

}  // namespace tabload
