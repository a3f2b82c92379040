/* A stand-in for the Windows client library under Wine, for tests only: a Winelib
 * module that exports the client calls with the Windows x64 convention and hands
 * each to the Linux client library. Status vectors, handles and descriptor areas
 * have one layout on both sides; struct tm, the variadic transaction start and the
 * shutdown callback do not, and are converted here. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <windef.h>
#include <winbase.h>

#include <ibase.h>

#define SYSV __attribute__((sysv_abi))
#define MSABI __attribute__((ms_abi))

/* Calls whose arguments mean the same on both sides. */
#define PLAIN_CALLS(X)                                                                                 \
    X(ISC_STATUS, isc_attach_database,                                                                 \
      (ISC_STATUS * status, short name_length, const ISC_SCHAR* name, isc_db_handle* db,              \
       short dpb_length, const ISC_SCHAR* dpb),                                                        \
      (status, name_length, name, db, dpb_length, dpb))                                                \
    X(ISC_STATUS, isc_detach_database, (ISC_STATUS * status, isc_db_handle* db), (status, db))       \
    X(ISC_STATUS, isc_drop_database, (ISC_STATUS * status, isc_db_handle* db), (status, db))         \
    X(ISC_STATUS, isc_database_info,                                                                   \
      (ISC_STATUS * status, isc_db_handle* db, short request_length, const ISC_SCHAR* requests,            \
       short buffer_length, ISC_SCHAR* buffer),                                                        \
      (status, db, request_length, requests, buffer_length, buffer))                                        \
    X(ISC_STATUS, isc_commit_transaction, (ISC_STATUS * status, isc_tr_handle* tr), (status, tr))    \
    X(ISC_STATUS, isc_rollback_transaction, (ISC_STATUS * status, isc_tr_handle* tr), (status, tr))  \
    X(ISC_STATUS, isc_dsql_allocate_statement,                                                         \
      (ISC_STATUS * status, isc_db_handle* db, isc_stmt_handle* stmt), (status, db, stmt))            \
    X(ISC_STATUS, isc_dsql_prepare,                                                                    \
      (ISC_STATUS * status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short length,          \
       const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* out),                                     \
      (status, tr, stmt, length, sql, dialect, out))                                                   \
    X(ISC_STATUS, isc_dsql_describe,                                                                   \
      (ISC_STATUS * status, isc_stmt_handle* stmt, unsigned short version, XSQLDA* out),              \
      (status, stmt, version, out))                                                                    \
    X(ISC_STATUS, isc_dsql_describe_bind,                                                              \
      (ISC_STATUS * status, isc_stmt_handle* stmt, unsigned short version, XSQLDA* in),               \
      (status, stmt, version, in))                                                                     \
    X(ISC_STATUS, isc_dsql_execute,                                                                    \
      (ISC_STATUS * status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short version,         \
       const XSQLDA* in),                                                                              \
      (status, tr, stmt, version, in))                                                                 \
    X(ISC_STATUS, isc_dsql_execute2,                                                                   \
      (ISC_STATUS * status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short version,         \
       const XSQLDA* in, const XSQLDA* out),                                                           \
      (status, tr, stmt, version, in, out))                                                            \
    X(ISC_STATUS, isc_dsql_execute_immediate,                                                          \
      (ISC_STATUS * status, isc_db_handle* db, isc_tr_handle* tr, unsigned short length,              \
       const ISC_SCHAR* sql, unsigned short dialect, const XSQLDA* in),                                \
      (status, db, tr, length, sql, dialect, in))                                                      \
    X(ISC_STATUS, isc_dsql_fetch,                                                                      \
      (ISC_STATUS * status, isc_stmt_handle* stmt, unsigned short version, const XSQLDA* out),        \
      (status, stmt, version, out))                                                                    \
    X(ISC_STATUS, isc_dsql_free_statement,                                                             \
      (ISC_STATUS * status, isc_stmt_handle* stmt, unsigned short option), (status, stmt, option))    \
    X(ISC_STATUS, isc_create_blob2,                                                                    \
      (ISC_STATUS * status, isc_db_handle* db, isc_tr_handle* tr, isc_blob_handle* blob,              \
       ISC_QUAD* id, short bpb_length, const ISC_SCHAR* bpb),                                          \
      (status, db, tr, blob, id, bpb_length, bpb))                                                     \
    X(ISC_STATUS, isc_open_blob2,                                                                      \
      (ISC_STATUS * status, isc_db_handle* db, isc_tr_handle* tr, isc_blob_handle* blob,              \
       ISC_QUAD* id, ISC_USHORT bpb_length, const ISC_UCHAR* bpb),                                     \
      (status, db, tr, blob, id, bpb_length, bpb))                                                     \
    X(ISC_STATUS, isc_put_segment,                                                                     \
      (ISC_STATUS * status, isc_blob_handle* blob, unsigned short length, const ISC_SCHAR* bytes),    \
      (status, blob, length, bytes))                                                                   \
    X(ISC_STATUS, isc_get_segment,                                                                     \
      (ISC_STATUS * status, isc_blob_handle* blob, unsigned short* length, unsigned short room,       \
       ISC_SCHAR* bytes),                                                                              \
      (status, blob, length, room, bytes))                                                             \
    X(ISC_STATUS, isc_close_blob, (ISC_STATUS * status, isc_blob_handle* blob), (status, blob))      \
    X(ISC_STATUS, isc_cancel_blob, (ISC_STATUS * status, isc_blob_handle* blob), (status, blob))     \
    X(ISC_LONG, fb_interpret, (ISC_SCHAR * text, unsigned int room, const ISC_STATUS** cursor),      \
      (text, room, cursor))                                                                            \
    X(ISC_LONG, isc_sqlcode, (const ISC_STATUS* status), (status))                                   \
    X(ISC_LONG, isc_vax_integer, (const ISC_SCHAR* bytes, short length), (bytes, length))            \
    X(ISC_STATUS, fb_cancel_operation, (ISC_STATUS * status, isc_db_handle* db, ISC_USHORT option),  \
      (status, db, option))                                                                            \
    X(int, fb_shutdown, (unsigned int timeout, const int reason), (timeout, reason))

#define DEFINE_FORWARD(ret, name, params, args)                   \
    static ret(SYSV* real_##name) params;                         \
    ret MSABI fwd_##name params { return real_##name args; }      \
    _Static_assert(__builtin_types_compatible_p(__typeof__(&name), \
                                                __typeof__(&fwd_##name)), #name " as ibase.h declares it");
PLAIN_CALLS(DEFINE_FORWARD)

/* ibase.h gives FB_SHUTDOWN_CALLBACK no convention, System V here; a Windows program
 * passes an ms_abi function. */
typedef int(SYSV* linux_shutdown_callback)(int reason, int mask, void* arg);
typedef int(MSABI* windows_shutdown_callback)(int reason, int mask, void* arg);

static ISC_STATUS(SYSV* real_isc_start_multiple)(ISC_STATUS*, isc_tr_handle*, short, void*);
static ISC_STATUS(SYSV* real_fb_shutdown_callback)(ISC_STATUS*, linux_shutdown_callback, int, void*);
static void(SYSV* real_isc_encode_timestamp)(const void*, ISC_TIMESTAMP*);
static void(SYSV* real_isc_decode_timestamp)(const ISC_TIMESTAMP*, void*);
static void(SYSV* real_isc_encode_sql_date)(const void*, ISC_DATE*);
static void(SYSV* real_isc_decode_sql_date)(const ISC_DATE*, void*);
static void(SYSV* real_isc_encode_sql_time)(const void*, ISC_TIME*);
static void(SYSV* real_isc_decode_sql_time)(const ISC_TIME*, void*);

/* ---- struct tm: nine ints in the Windows runtime, glibc adds tm_gmtoff and tm_zone. */

struct windows_tm {
    int tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
_Static_assert(sizeof(struct windows_tm) == 36, "the Windows runtime's struct tm");

static struct tm from_windows(const struct windows_tm* in) {
    struct tm out;
    memset(&out, 0, sizeof out);
    out.tm_sec = in->tm_sec;
    out.tm_min = in->tm_min;
    out.tm_hour = in->tm_hour;
    out.tm_mday = in->tm_mday;
    out.tm_mon = in->tm_mon;
    out.tm_year = in->tm_year;
    out.tm_wday = in->tm_wday;
    out.tm_yday = in->tm_yday;
    out.tm_isdst = in->tm_isdst;
    return out;
}

static void to_windows(const struct tm* in, struct windows_tm* out) {
    out->tm_sec = in->tm_sec;
    out->tm_min = in->tm_min;
    out->tm_hour = in->tm_hour;
    out->tm_mday = in->tm_mday;
    out->tm_mon = in->tm_mon;
    out->tm_year = in->tm_year;
    out->tm_wday = in->tm_wday;
    out->tm_yday = in->tm_yday;
    out->tm_isdst = in->tm_isdst;
}

#define TM_CALLS(encoded_type, encode, decode)                                \
    void MSABI fwd_##encode(const void* windows_tm, encoded_type* encoded) { \
        const struct tm linux_tm = from_windows(windows_tm);                  \
        real_##encode(&linux_tm, encoded);                                    \
    }                                                                         \
    void MSABI fwd_##decode(const encoded_type* encoded, void* windows_tm) { \
        struct tm linux_tm;                                                   \
        memset(&linux_tm, 0, sizeof linux_tm);                                \
        real_##decode(encoded, &linux_tm);                                    \
        to_windows(&linux_tm, windows_tm);                                    \
    }
TM_CALLS(ISC_TIMESTAMP, isc_encode_timestamp, isc_decode_timestamp)
TM_CALLS(ISC_DATE, isc_encode_sql_date, isc_decode_sql_date)
TM_CALLS(ISC_TIME, isc_encode_sql_time, isc_decode_sql_time)

/* ---- The variadic transaction start: the Windows va_list read here, the triples
 * handed on as the vector isc_start_multiple takes. */

struct linux_teb {
    isc_db_handle* database;
    int tpb_length;
    const ISC_SCHAR* tpb;
};

static void set_error(ISC_STATUS* status, ISC_STATUS code) {
    status[0] = isc_arg_gds;
    status[1] = code;
    status[2] = isc_arg_end;
}

ISC_STATUS MSABI fwd_isc_start_transaction(ISC_STATUS* status, isc_tr_handle* tr, short count, ...) {
    if (count <= 0) return real_isc_start_multiple(status, tr, count, NULL);
    struct linux_teb* triples = calloc((size_t)count, sizeof *triples);
    if (!triples) {
        set_error(status, isc_virmemexh);
        return status[1];
    }
    __builtin_ms_va_list args;
    __builtin_ms_va_start(args, count);
    for (short i = 0; i < count; ++i) {
        triples[i].database = __builtin_va_arg(args, isc_db_handle*);
        /* The length went through the default promotions as an int. */
        triples[i].tpb_length = __builtin_va_arg(args, int);
        triples[i].tpb = __builtin_va_arg(args, const ISC_SCHAR*);
    }
    __builtin_ms_va_end(args);
    const ISC_STATUS result = real_isc_start_multiple(status, tr, count, triples);
    free(triples);
    return result;
}
_Static_assert(__builtin_types_compatible_p(__typeof__(&isc_start_transaction),
                                            __typeof__(&fwd_isc_start_transaction)),
               "isc_start_transaction as ibase.h declares it");

/* ---- The shutdown callback. The Linux library calls it with the System V
 * convention, and on a signal from a thread of its own that Wine never set up:
 * Windows code must not run there. A Wine thread of this module's runs each
 * callback and hands back its answer. */

struct registered_callback {
    windows_shutdown_callback callback;
    void* arg;
};

static pthread_mutex_t callback_lock = PTHREAD_MUTEX_INITIALIZER; /* one callback at a time */
static pthread_mutex_t request_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t request_changed = PTHREAD_COND_INITIALIZER;
static struct {
    const struct registered_callback* target;
    int reason, mask;
    int pending, answered, answer;
} request;
static int callback_thread_started;
/* Set, without a lock, when the module is detached: the process ends, and Wine has
 * already ended the callback thread, perhaps while it held a lock. The library's own
 * shutdown at exit then gets the answer 0, "go ahead". */
static int windows_side_gone;

static int gone(void) { return __atomic_load_n(&windows_side_gone, __ATOMIC_ACQUIRE); }

/* Waits a tenth of a second at most, so that a waiter sees the module detached. */
static void wait_a_moment(void) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 100 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
        until.tv_nsec -= 1000 * 1000 * 1000;
        ++until.tv_sec;
    }
    pthread_cond_timedwait(&request_changed, &request_lock, &until);
}

static DWORD WINAPI callback_thread(void* unused) {
    (void)unused;
    for (;;) {
        pthread_mutex_lock(&request_lock);
        while (!request.pending) pthread_cond_wait(&request_changed, &request_lock);
        const struct registered_callback* target = request.target;
        const int reason = request.reason, mask = request.mask;
        request.pending = 0;
        pthread_mutex_unlock(&request_lock);

        const int answer = target->callback(reason, mask, target->arg);

        pthread_mutex_lock(&request_lock);
        request.answer = answer;
        request.answered = 1;
        pthread_cond_broadcast(&request_changed);
        pthread_mutex_unlock(&request_lock);
    }
    return 0;
}

static int SYSV shutdown_trampoline(int reason, int mask, void* arg) {
    if (gone()) return 0;
    const struct registered_callback* target = arg;
    pthread_mutex_lock(&callback_lock);
    pthread_mutex_lock(&request_lock);
    request.target = target;
    request.reason = reason;
    request.mask = mask;
    request.pending = 1;
    request.answered = 0;
    pthread_cond_broadcast(&request_changed);
    while (!request.answered && !gone()) wait_a_moment();
    const int answer = request.answered ? request.answer : 0;
    request.pending = 0;
    pthread_mutex_unlock(&request_lock);
    pthread_mutex_unlock(&callback_lock);
    return answer;
}

ISC_STATUS MSABI fwd_fb_shutdown_callback(ISC_STATUS* status, FB_SHUTDOWN_CALLBACK callback, const int mask,
                                          void* arg) {
    pthread_mutex_lock(&request_lock);
    int started = callback_thread_started;
    if (!started) {
        HANDLE thread = CreateThread(NULL, 0, callback_thread, NULL, 0, NULL);
        if (thread) {
            CloseHandle(thread);
            callback_thread_started = started = 1;
        }
    }
    pthread_mutex_unlock(&request_lock);
    /* Kept for the life of the process: the library has no call that forgets one. */
    struct registered_callback* registered = started ? malloc(sizeof *registered) : NULL;
    if (!registered) {
        set_error(status, isc_virmemexh);
        return status[1];
    }
    registered->callback = (windows_shutdown_callback)(void*)callback;
    registered->arg = arg;
    return real_fb_shutdown_callback(status, shutdown_trampoline, mask, registered);
}

/* ---- Loading the Linux library. */

struct entry {
    const char* name;
    void** target;
};

#define ENTRY(ret, name, params, args) {#name, (void**)&real_##name},
static const struct entry entries[] = {
    PLAIN_CALLS(ENTRY)
    {"isc_start_multiple", (void**)&real_isc_start_multiple},
    {"fb_shutdown_callback", (void**)&real_fb_shutdown_callback},
    {"isc_encode_timestamp", (void**)&real_isc_encode_timestamp},
    {"isc_decode_timestamp", (void**)&real_isc_decode_timestamp},
    {"isc_encode_sql_date", (void**)&real_isc_encode_sql_date},
    {"isc_decode_sql_date", (void**)&real_isc_decode_sql_date},
    {"isc_encode_sql_time", (void**)&real_isc_encode_sql_time},
    {"isc_decode_sql_time", (void**)&real_isc_decode_sql_time},
};

static BOOL load_linux_library(void) {
    const char* name = "libfbclient.so.2";
    /* RTLD_NODELETE: the library's threads may outlive any unload. */
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        fprintf(stderr, "client forwarder: %s\n", dlerror());
        return FALSE;
    }
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
        *entries[i].target = dlsym(library, entries[i].name);
        if (!*entries[i].target) {
            fprintf(stderr, "client forwarder: %s has no %s\n", name, entries[i].name);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) return load_linux_library();
    if (reason == DLL_PROCESS_DETACH) __atomic_store_n(&windows_side_gone, 1, __ATOMIC_RELEASE);
    return TRUE;
}
