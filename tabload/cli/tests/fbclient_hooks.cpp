// A client library for tests of tabload-cli, loaded through FBCLIENT_LIBRARY: it
// hands every call to the real libfbclient.so.2 and, once, does one thing at a
// chosen call, so that a test can place a signal or a change of a file exactly
// there. Set by the environment:
//   FBHOOK_CALL    the entry point, for example isc_commit_transaction
//   FBHOOK_WHEN    "before" (default) or "after" the real call
//   FBHOOK_SQL     a part of a statement's text (any case): isc_dsql_prepare of
//                  that statement, any other call once it was prepared
//   FBHOOK_SIGNAL  a signal number, raised in the calling thread
//   FBHOOK_SIGNAL_TIMES  how many times it is raised (default 1)
//   FBHOOK_APPEND_FILE, FBHOOK_APPEND_TEXT   bytes appended to a file
//   FBHOOK_REMOVE  a file or folder removed with everything in it
//   FBHOOK_RUN     a shell command run to its end (a link cut, say)
//   FBHOOK_FAIL    an error code the call gives back: "before", in place of the
//                  real call; "after", once the real call is done (its answer lost)
#include <dlfcn.h>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void* RealLibrary() {
    static void* const library = [] {
        void* handle = ::dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            std::fprintf(stderr, "fbclient_hooks: %s\n", ::dlerror());
            std::abort();
        }
        return handle;
    }();
    return library;
}

template <typename Fn>
Fn Real(const char* name) {
    void* address = ::dlsym(RealLibrary(), name);
    if (!address) {
        std::fprintf(stderr, "fbclient_hooks: no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(address);
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::atomic<bool> done{false};
std::atomic<bool> statementSeen{false};

bool MatchesStatement(const char* sql) {
    const std::string part = Lower(Env("FBHOOK_SQL"));
    return !part.empty() && sql && Lower(sql).find(part) != std::string::npos;
}

void Act() {
    if (const std::string path = Env("FBHOOK_APPEND_FILE"); !path.empty()) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << Env("FBHOOK_APPEND_TEXT");
    }
    if (const std::string command = Env("FBHOOK_RUN"); !command.empty()) {
        [[maybe_unused]] const int status = std::system(command.c_str());
    }
    if (const std::string path = Env("FBHOOK_REMOVE"); !path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    if (const std::string signal = Env("FBHOOK_SIGNAL"); !signal.empty()) {
        const int times = Env("FBHOOK_SIGNAL_TIMES").empty() ? 1 : std::atoi(Env("FBHOOK_SIGNAL_TIMES").c_str());
        for (int i = 0; i < times; ++i) std::raise(std::atoi(signal.c_str()));
    }
}

// Gives the chosen error back in `status`, if one is chosen.
bool Fail(ISC_STATUS* status) {
    const std::string code = Env("FBHOOK_FAIL");
    if (code.empty()) return false;
    status[0] = isc_arg_gds;
    status[1] = std::atol(code.c_str());
    status[2] = isc_arg_end;
    return true;
}

// Acts once, before or after the call it stands in, when that call is the chosen one.
class Hook {
public:
    Hook(const char* call, ISC_STATUS* status, const char* sql = nullptr) : status_(status) {
        const bool isPrepare = std::strcmp(call, "isc_dsql_prepare") == 0;
        if (isPrepare && MatchesStatement(sql)) statementSeen = true;
        chosen_ = !done.load() && Env("FBHOOK_CALL") == call &&
                  (Env("FBHOOK_SQL").empty() || (isPrepare ? MatchesStatement(sql) : statementSeen.load()));
        after_ = Env("FBHOOK_WHEN") == "after";
        if (chosen_ && !after_ && !done.exchange(true)) {
            Act();
            failed_ = Fail(status_);
        }
    }
    ~Hook() {
        if (chosen_ && after_ && !done.exchange(true)) {
            Act();
            Fail(status_);
        }
    }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    /// The call is not to be made: its error was given back already.
    bool Failed() const noexcept { return failed_; }
    ISC_STATUS Result() const noexcept { return status_[1]; }

private:
    ISC_STATUS* status_;
    bool chosen_ = false;
    bool after_ = false;
    bool failed_ = false;
};

}  // namespace

#define FORWARD(name, params, args)                                 \
    extern "C" ISC_STATUS ISC_EXPORT name params {                  \
        const Hook hook(#name, s);                                  \
        if (hook.Failed()) return hook.Result();                    \
        return Real<decltype(&::name)>(#name) args;                 \
    }

FORWARD(isc_attach_database,
        (ISC_STATUS* s, short l, const ISC_SCHAR* n, isc_db_handle* h, short dl, const ISC_SCHAR* d),
        (s, l, n, h, dl, d))
FORWARD(isc_detach_database, (ISC_STATUS* s, isc_db_handle* h), (s, h))
FORWARD(isc_database_info, (ISC_STATUS* s, isc_db_handle* h, short il, const ISC_SCHAR* i, short bl, ISC_SCHAR* b),
        (s, h, il, i, bl, b))
FORWARD(isc_commit_transaction, (ISC_STATUS* s, isc_tr_handle* t), (s, t))
FORWARD(isc_rollback_transaction, (ISC_STATUS* s, isc_tr_handle* t), (s, t))
FORWARD(isc_dsql_allocate_statement, (ISC_STATUS* s, isc_db_handle* d, isc_stmt_handle* h), (s, d, h))
FORWARD(isc_dsql_describe, (ISC_STATUS* s, isc_stmt_handle* h, unsigned short d, XSQLDA* x), (s, h, d, x))
FORWARD(isc_dsql_describe_bind, (ISC_STATUS* s, isc_stmt_handle* h, unsigned short d, XSQLDA* x), (s, h, d, x))
FORWARD(isc_dsql_execute, (ISC_STATUS* s, isc_tr_handle* t, isc_stmt_handle* h, unsigned short d, const XSQLDA* x),
        (s, t, h, d, x))
FORWARD(isc_dsql_execute2,
        (ISC_STATUS* s, isc_tr_handle* t, isc_stmt_handle* h, unsigned short d, const XSQLDA* i, const XSQLDA* o),
        (s, t, h, d, i, o))
FORWARD(isc_dsql_fetch, (ISC_STATUS* s, isc_stmt_handle* h, unsigned short d, const XSQLDA* x), (s, h, d, x))
FORWARD(isc_dsql_free_statement, (ISC_STATUS* s, isc_stmt_handle* h, unsigned short o), (s, h, o))
FORWARD(isc_create_blob2,
        (ISC_STATUS* s, isc_db_handle* d, isc_tr_handle* t, isc_blob_handle* b, ISC_QUAD* q, short l,
         const ISC_SCHAR* p),
        (s, d, t, b, q, l, p))
FORWARD(isc_put_segment, (ISC_STATUS* s, isc_blob_handle* b, unsigned short l, const ISC_SCHAR* p), (s, b, l, p))
FORWARD(isc_close_blob, (ISC_STATUS* s, isc_blob_handle* b), (s, b))
FORWARD(isc_cancel_blob, (ISC_STATUS* s, isc_blob_handle* b), (s, b))
FORWARD(fb_cancel_operation, (ISC_STATUS* s, isc_db_handle* d, ISC_USHORT o), (s, d, o))
FORWARD(fb_shutdown_callback, (ISC_STATUS* s, FB_SHUTDOWN_CALLBACK c, const int m, void* a), (s, c, m, a))

extern "C" ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS* s, isc_tr_handle* t, short n, ...) {
    // The tool starts every transaction on one attachment with one parameter block.
    va_list args;
    va_start(args, n);
    isc_db_handle* database = va_arg(args, isc_db_handle*);
    const int length = va_arg(args, int);
    const ISC_SCHAR* tpb = va_arg(args, const ISC_SCHAR*);
    va_end(args);
    const Hook hook("isc_start_transaction", s);
    if (hook.Failed()) return hook.Result();
    return Real<decltype(&::isc_start_transaction)>("isc_start_transaction")(s, t, n, database, length, tpb);
}

extern "C" ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* s, isc_tr_handle* t, isc_stmt_handle* h,
                                                  unsigned short l, const ISC_SCHAR* sql, unsigned short d,
                                                  XSQLDA* x) {
    const Hook hook("isc_dsql_prepare", s, sql);
    if (hook.Failed()) return hook.Result();
    return Real<decltype(&::isc_dsql_prepare)>("isc_dsql_prepare")(s, t, h, l, sql, d, x);
}

extern "C" ISC_LONG ISC_EXPORT fb_interpret(ISC_SCHAR* b, unsigned int l, const ISC_STATUS** v) {
    return Real<decltype(&::fb_interpret)>("fb_interpret")(b, l, v);
}

extern "C" ISC_LONG ISC_EXPORT isc_vax_integer(const ISC_SCHAR* p, short l) {
    return Real<decltype(&::isc_vax_integer)>("isc_vax_integer")(p, l);
}
