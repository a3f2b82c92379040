#pragma once
// Whether the link to the server is encrypted, as the server itself says.
#include <optional>

#include "attachment.h"

namespace tabload {

/// True or false for a connection through the network, as the server's own
/// context says; nothing for the embedded engine, which has no link.
std::optional<bool> WireEncrypted(Attachment& attachment, int dialect);

}  // namespace tabload
