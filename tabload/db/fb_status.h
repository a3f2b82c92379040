#pragma once
// One check for every client call: a failed status vector becomes an
// EDatabaseError carrying the client library's own text and the vector's codes.
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "fb_client.h"

namespace tabload {

/// A status vector with room for any error the client reports.
struct StatusVector {
    ISC_STATUS values[ISC_STATUS_LENGTH] = {};
    ISC_STATUS* get() noexcept { return values; }
    bool failed() const noexcept { return values[0] == 1 && values[1] != 0; }
};

/// The errors of a failed status in order, each code with its string
/// parameters; warnings are left out.
std::vector<DatabaseErrorCode> CodesOf(const StatusVector& status);

/// The client's text for a failed status, lines joined with "\n"; a stack
/// trace keeps only the positions in the user's own triggers and routines
/// (see WithoutBlockPositions).
std::string InterpretStatus(const FbClient& client, const StatusVector& status);

/// The error a failed status reports, `call` being the client call that failed.
EDatabaseError DatabaseError(const FbClient& client, const StatusVector& status, std::string_view call);

/// Throws DatabaseError(client, status, call) when the status holds an error.
void Check(const FbClient& client, const StatusVector& status, std::string_view call);

/// A stack trace's text (one position a line, innermost first) without the
/// positions in an EXECUTE BLOCK ("At block line: 31, col: 7"), which name a
/// statement the user never wrote; the user's own triggers and routines stay.
std::string WithoutBlockPositions(std::string_view trace);

}  // namespace tabload
