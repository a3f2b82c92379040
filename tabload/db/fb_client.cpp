#include "fb_client.h"

#include <dlfcn.h>

#include <cstdlib>

#include "engine_lock_folder.h"
#include "errors.h"

namespace tabload {

std::string FbClient::DefaultLibraryName() {
    const char* configured = std::getenv("FBCLIENT_LIBRARY");
    return configured && *configured ? configured : "libfbclient.so.2";
}

void FbClient::LibraryCloser::operator()(void* handle) const noexcept {
    if (handle) ::dlclose(handle);
}

namespace {

template <typename Fn>
void Resolve(void* library, const std::string& libraryName, const char* symbol, Fn& target) {
    ::dlerror();
    void* address = ::dlsym(library, symbol);
    if (!address) {
        throw EClientLibraryError("The database client library " + libraryName +
                                  " has no entry point " + symbol);
    }
    target = reinterpret_cast<Fn>(address);
}

}  // namespace

FbClient::FbClient(const std::string& libraryName) {
    PrepareEngineLockFolder(libraryName);
    // RTLD_NODELETE: the engine starts threads that may outlive an unload.
    library_.reset(::dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!library_) {
        const char* reason = ::dlerror();
        throw EClientLibraryError("The database client library " + libraryName +
                                  " cannot be loaded: " + (reason ? reason : "unknown reason"));
    }
    void* lib = library_.get();
    CheckEngineLockFolder(lib, libraryName);
    Resolve(lib, libraryName, "isc_attach_database", attach_database);
    Resolve(lib, libraryName, "isc_detach_database", detach_database);
    Resolve(lib, libraryName, "isc_database_info", database_info);
    Resolve(lib, libraryName, "isc_start_transaction", start_transaction);
    Resolve(lib, libraryName, "isc_commit_transaction", commit_transaction);
    Resolve(lib, libraryName, "isc_rollback_transaction", rollback_transaction);
    Resolve(lib, libraryName, "isc_dsql_allocate_statement", dsql_allocate_statement);
    Resolve(lib, libraryName, "isc_dsql_prepare", dsql_prepare);
    Resolve(lib, libraryName, "isc_dsql_describe", dsql_describe);
    Resolve(lib, libraryName, "isc_dsql_describe_bind", dsql_describe_bind);
    Resolve(lib, libraryName, "isc_dsql_execute", dsql_execute);
    Resolve(lib, libraryName, "isc_dsql_execute2", dsql_execute2);
    Resolve(lib, libraryName, "isc_dsql_fetch", dsql_fetch);
    Resolve(lib, libraryName, "isc_dsql_free_statement", dsql_free_statement);
    Resolve(lib, libraryName, "isc_create_blob2", create_blob2);
    Resolve(lib, libraryName, "isc_put_segment", put_segment);
    Resolve(lib, libraryName, "isc_close_blob", close_blob);
    Resolve(lib, libraryName, "isc_cancel_blob", cancel_blob);
    Resolve(lib, libraryName, "fb_interpret", interpret);
    Resolve(lib, libraryName, "isc_vax_integer", vax_integer);
    Resolve(lib, libraryName, "fb_cancel_operation", cancel_operation);
    Resolve(lib, libraryName, "fb_shutdown_callback", shutdown_callback);
}

FbClient::~FbClient() = default;

}  // namespace tabload
