#pragma once
// The embedded engine's lock folder. The Firebird server package opens the
// engine's default one only to root and the group firebird, so an ordinary
// user's embedded engine could open no database at all. A folder of the user's
// own is safe only while the engine opens each database file exclusively: then
// no other engine, whatever its lock folder, opens the file at the same time.
#include <optional>
#include <string>

#include "shared_library.h"

namespace tabload {

/// Before the client library is loaded (the engine reads FIREBIRD_LOCK once, when
/// it starts). Decided once per process: when FIREBIRD_LOCK is not set, the
/// default lock folder cannot be used by this user and the engine's configuration
/// opens database files exclusively, FIREBIRD_LOCK is set to a folder of the
/// user's own, which is then returned. Otherwise nothing changes. `libraryName`
/// is the library about to be loaded: one named by a path may be another
/// installation's, whose configuration is not known before it is loaded.
std::optional<std::string> PrepareEngineLockFolder(const std::string& libraryName);

/// After the library is loaded, before any database is opened: when a folder of
/// the user's own was chosen but the loaded library's configuration lets its
/// engine share database files, throws EClientLibraryError, as two engines with
/// two lock folders would then change one file without knowing of each other.
void CheckEngineLockFolder(const SharedLibrary& library, const std::string& libraryName);

}  // namespace tabload
