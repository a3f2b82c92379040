#include "fb_status.h"

#include "errors.h"

namespace tabload {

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
    std::string text = InterpretStatus(client, status);
    if (text.empty()) text = std::string(call) + " failed";
    throw EDatabaseError(text);
}

}  // namespace tabload
