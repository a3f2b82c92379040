#pragma once
// The database parameter block (version 1) built from "name=value" lines.
#include <string>
#include <string_view>
#include <vector>

#include "secret.h"

namespace tabload {

/// Each line "name=value" becomes the item of that name ("isc_dpb_" prefix and
/// letter case ignored); the password, when not empty, follows as the last item.
/// Throws EDatabaseError for an unknown name or a value longer than 255 bytes.
std::string BuildDpb(const std::vector<std::string>& params, const Secret& password);

}  // namespace tabload
