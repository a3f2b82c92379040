#include "fb_client.h"

#include <cstdlib>
#include <vector>

#include "engine_lock_folder.h"
#include "errors.h"

namespace tabload {

std::string FbClient::DefaultLibraryName() {
    const char* configured = std::getenv("FBCLIENT_LIBRARY");
    return configured && *configured ? configured : SystemClientLibraryNames().front();
}

namespace {

template <typename Fn>
void Resolve(const SharedLibrary& library, const std::string& libraryName, const char* symbol, Fn& target) {
    void* address = library.Find(symbol);
    if (!address) {
        throw EClientLibraryError("The database client library " + libraryName +
                                  " has no entry point " + symbol);
    }
    target = reinterpret_cast<Fn>(address);
}

// The names to try for `libraryName`: the system's first name stands for all of them.
std::vector<std::string> Candidates(const std::string& libraryName) {
    std::vector<std::string> names = SystemClientLibraryNames();
    if (names.front() == libraryName) return names;
    return {libraryName};
}

}  // namespace

FbClient::FbClient(const std::string& libraryName) {
    PrepareEngineLockFolder(libraryName);
    std::string loadedName;
    std::string reasons;
    for (const std::string& name : Candidates(libraryName)) {
        std::string whyNot;
        library_ = SharedLibrary::Load(name, whyNot);
        if (library_) {
            loadedName = name;
            break;
        }
        reasons += reasons.empty() ? "The database client library " + name + " cannot be loaded: " + whyNot
                                   : "; nor can " + name + ": " + whyNot;
    }
    if (!library_) throw EClientLibraryError(reasons);
    const SharedLibrary& lib = *library_;
    CheckEngineLockFolder(lib, loadedName);
    Resolve(lib, loadedName, "isc_attach_database", attach_database);
    Resolve(lib, loadedName, "isc_detach_database", detach_database);
    Resolve(lib, loadedName, "isc_database_info", database_info);
    Resolve(lib, loadedName, "isc_start_transaction", start_transaction);
    Resolve(lib, loadedName, "isc_commit_transaction", commit_transaction);
    Resolve(lib, loadedName, "isc_rollback_transaction", rollback_transaction);
    Resolve(lib, loadedName, "isc_dsql_allocate_statement", dsql_allocate_statement);
    Resolve(lib, loadedName, "isc_dsql_prepare", dsql_prepare);
    Resolve(lib, loadedName, "isc_dsql_describe", dsql_describe);
    Resolve(lib, loadedName, "isc_dsql_describe_bind", dsql_describe_bind);
    Resolve(lib, loadedName, "isc_dsql_execute", dsql_execute);
    Resolve(lib, loadedName, "isc_dsql_execute2", dsql_execute2);
    Resolve(lib, loadedName, "isc_dsql_fetch", dsql_fetch);
    Resolve(lib, loadedName, "isc_dsql_free_statement", dsql_free_statement);
    Resolve(lib, loadedName, "isc_create_blob2", create_blob2);
    Resolve(lib, loadedName, "isc_put_segment", put_segment);
    Resolve(lib, loadedName, "isc_close_blob", close_blob);
    Resolve(lib, loadedName, "isc_cancel_blob", cancel_blob);
    Resolve(lib, loadedName, "fb_interpret", interpret);
    Resolve(lib, loadedName, "isc_vax_integer", vax_integer);
    Resolve(lib, loadedName, "fb_cancel_operation", cancel_operation);
    Resolve(lib, loadedName, "fb_shutdown_callback", shutdown_callback);
}

FbClient::~FbClient() = default;

}  // namespace tabload
