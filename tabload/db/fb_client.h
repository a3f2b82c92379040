#pragma once
// The Firebird client library, loaded at run time. Every entry point the tool
// uses is looked up once, when the library is loaded.
#include <ibase.h>

#include <optional>
#include <string>

#include "shared_library.h"

namespace tabload {

class FbClient {
public:
    /// The library to load: $FBCLIENT_LIBRARY when set, else the system's name for it
    /// (libfbclient.so.2; gds32.dll on Windows) as the loader finds it.
    static std::string DefaultLibraryName();

    /// Loads the library; throws EClientLibraryError when it or an entry point is missing.
    /// The system's name stands for each of its names in turn (gds32.dll, then fbclient.dll).
    explicit FbClient(const std::string& libraryName);
    ~FbClient();
    FbClient(const FbClient&) = delete;
    FbClient& operator=(const FbClient&) = delete;

    decltype(&::isc_attach_database) attach_database = nullptr;
    decltype(&::isc_detach_database) detach_database = nullptr;
    decltype(&::isc_database_info) database_info = nullptr;
    decltype(&::isc_start_transaction) start_transaction = nullptr;
    decltype(&::isc_commit_transaction) commit_transaction = nullptr;
    decltype(&::isc_rollback_transaction) rollback_transaction = nullptr;
    decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
    decltype(&::isc_dsql_prepare) dsql_prepare = nullptr;
    decltype(&::isc_dsql_describe) dsql_describe = nullptr;
    decltype(&::isc_dsql_describe_bind) dsql_describe_bind = nullptr;
    decltype(&::isc_dsql_execute) dsql_execute = nullptr;
    decltype(&::isc_dsql_execute2) dsql_execute2 = nullptr;
    decltype(&::isc_dsql_fetch) dsql_fetch = nullptr;
    decltype(&::isc_dsql_free_statement) dsql_free_statement = nullptr;
    decltype(&::isc_create_blob2) create_blob2 = nullptr;
    decltype(&::isc_put_segment) put_segment = nullptr;
    decltype(&::isc_close_blob) close_blob = nullptr;
    decltype(&::isc_cancel_blob) cancel_blob = nullptr;
    decltype(&::fb_interpret) interpret = nullptr;
    decltype(&::isc_vax_integer) vax_integer = nullptr;
    decltype(&::fb_cancel_operation) cancel_operation = nullptr;
    decltype(&::fb_shutdown_callback) shutdown_callback = nullptr;

private:
    std::optional<SharedLibrary> library_;
};

}  // namespace tabload
