#include "fb_status.h"

#include <algorithm>
#include <iterator>

#include "error_codes.h"

namespace tabload {

namespace {

// Each call to the client's interpreter reads one error and its parameters.
std::string InterpretClusters(const FbClient& client, const ISC_STATUS* values) {
    std::string text;
    const ISC_STATUS* cursor = values;
    char line[1024];
    while (client.interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// The number of values of the argument at `at`: a counted string takes three.
std::size_t ArgumentLength(const ISC_STATUS* at) noexcept { return at[0] == isc_arg_cstring ? 3 : 2; }

}  // namespace

std::vector<DatabaseErrorCode> CodesOf(const StatusVector& status) {
    std::vector<DatabaseErrorCode> codes;
    const std::size_t size = std::size(status.values);
    for (std::size_t i = 0; i + 1 < size && status.values[i] != isc_arg_end; i += ArgumentLength(status.values + i)) {
        const ISC_STATUS kind = status.values[i];
        if (kind == isc_arg_warning) break;  // the warnings follow the errors
        if (kind == isc_arg_gds) {
            codes.push_back({status.values[i + 1], {}});
        } else if (!codes.empty() && kind == isc_arg_string && status.values[i + 1]) {
            codes.back().strings.emplace_back(reinterpret_cast<const char*>(status.values[i + 1]));
        } else if (!codes.empty() && kind == isc_arg_cstring && i + 2 < size && status.values[i + 2]) {
            codes.back().strings.emplace_back(reinterpret_cast<const char*>(status.values[i + 2]),
                                              static_cast<std::size_t>(status.values[i + 1]));
        }
    }
    return codes;
}

std::string InterpretStatus(const FbClient& client, const StatusVector& status) {
    // The server puts the whole trace into the one string of an isc_stack_trace
    // error; interpreted from a copy that points at the trace without the block.
    StatusVector shown = status;
    std::string trace;
    ISC_STATUS* const end = std::end(shown.values);
    for (ISC_STATUS* at = shown.values; end - at > 4 && at[0] != isc_arg_end; at += ArgumentLength(at)) {
        ISC_STATUS* const argument = at + 2;
        const bool counted = argument[0] == isc_arg_cstring;
        if (at[0] != isc_arg_gds || at[1] != isc_stack_trace || (argument[0] != isc_arg_string && !counted)) continue;
        const auto* text = reinterpret_cast<const char*>(argument[counted ? 2 : 1]);
        if (!text) break;
        trace = WithoutBlockPositions(counted ? std::string_view(text, static_cast<std::size_t>(argument[1]))
                                              : std::string_view(text));
        if (trace.empty()) {
            // Nothing of the user's: the error goes, and what follows it moves up.
            const std::ptrdiff_t length = 2 + static_cast<std::ptrdiff_t>(ArgumentLength(argument));
            std::copy(at + length, end, at);
            std::fill(end - length, end, isc_arg_end);
        } else if (counted) {
            argument[1] = static_cast<ISC_STATUS>(trace.size());
            argument[2] = reinterpret_cast<ISC_STATUS>(trace.data());
        } else {
            argument[1] = reinterpret_cast<ISC_STATUS>(trace.c_str());
        }
        break;  // the server gives one trace an error
    }
    return InterpretClusters(client, shown.values);
}

EDatabaseError DatabaseError(const FbClient& client, const StatusVector& status, std::string_view call) {
    // The client's words; the call that failed kept apart, for whoever diagnoses it.
    std::vector<DatabaseErrorCode> codes = CodesOf(status);
    const bool concernsDatabase = ConcernsDatabase(codes);
    const std::string text = InterpretStatus(client, status);
    if (text.empty()) return EDatabaseError(std::string(call) + " failed", concernsDatabase, {}, std::move(codes));
    return EDatabaseError(text, concernsDatabase, std::string(call), std::move(codes));
}

void Check(const FbClient& client, const StatusVector& status, std::string_view call) {
    if (status.failed()) throw DatabaseError(client, status, call);
}

std::string WithoutBlockPositions(std::string_view trace) {
    // The engine's own format for the position in an anonymous block.
    constexpr std::string_view kPosition = "At block line: ";
    std::string kept;
    while (!trace.empty()) {
        const std::size_t end = trace.find('\n');
        const std::string_view line = trace.substr(0, end);
        if (!line.starts_with(kPosition)) {
            if (!kept.empty()) kept += '\n';
            kept += line;
        }
        if (end == std::string_view::npos) break;
        trace.remove_prefix(end + 1);
    }
    return kept;
}

}  // namespace tabload
