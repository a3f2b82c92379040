#include "dpb.h"

#include <ibase.h>


#include "ascii.h"
#include "errors.h"

namespace tabload {

namespace {

char ItemCode(std::string_view name) {
    std::string key = AsciiLower(name);
    if (key.starts_with("isc_dpb_")) key.erase(0, 8);
    if (key == "lc_ctype") return isc_dpb_lc_ctype;
    if (key == "user_name") return isc_dpb_user_name;
    if (key == "password") return isc_dpb_password;
    if (key == "config") return isc_dpb_config;  // lines of the client's configuration for this connection
    throw EDatabaseError("Unknown connection parameter: " + std::string(name));
}

void AppendItem(std::string& dpb, char code, std::string_view value) {
    if (value.size() > 255) throw EDatabaseError("Connection parameter value is too long");
    dpb += code;
    dpb += static_cast<char>(value.size());
    dpb.append(value);
}

}  // namespace

std::string BuildDpb(const std::vector<std::string>& params, const Secret& password) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    for (const std::string& line : params) {
        const auto eq = line.find('=');
        const std::string_view name = std::string_view(line).substr(0, eq);
        const std::string_view value =
            eq == std::string::npos ? std::string_view{} : std::string_view(line).substr(eq + 1);
        AppendItem(dpb, ItemCode(name), value);
    }
    if (!password.empty()) AppendItem(dpb, isc_dpb_password, password.Reveal());
    return dpb;
}

}  // namespace tabload
