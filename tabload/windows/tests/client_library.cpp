#include "client_library.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tabload::windows::test {

std::filesystem::path ClientLibraryBesideProgram() {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) throw std::runtime_error("GetModuleFileNameA failed");
        if (length < path.size()) return std::filesystem::path(path.data()).parent_path() / "gds32.dll";
        path.resize(path.size() * 2);
    }
}

namespace {

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn& target) {
    const FARPROC address = GetProcAddress(module, name);
    if (!address) throw std::runtime_error(std::string("gds32.dll has no entry point ") + name);
    target = reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

}  // namespace

ClientLibrary::ClientLibrary(const std::filesystem::path& file) {
    module_ = LoadLibraryA(file.string().c_str());
    if (!module_)
        throw std::runtime_error(file.string() + " cannot be loaded (error " + std::to_string(GetLastError()) + ")");
#define TABLOAD_CLIENT_RESOLVE(name) Resolve(module_, #name, name);
    TABLOAD_DATABASE_LAYER_CALLS(TABLOAD_CLIENT_RESOLVE)
    TABLOAD_TEST_ONLY_CALLS(TABLOAD_CLIENT_RESOLVE)
#undef TABLOAD_CLIENT_RESOLVE
}

bool Status::names(ISC_STATUS gds) const noexcept {
    for (std::size_t i = 0; i + 1 < ISC_STATUS_LENGTH && values[i] != isc_arg_end;) {
        if (values[i] == isc_arg_gds && values[i + 1] == gds) return true;
        i += values[i] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

std::string Interpret(const ClientLibrary& fb, const Status& status) {
    std::string text;
    const ISC_STATUS* cursor = status.values;
    char line[1024];
    while (fb.fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

void Check(const ClientLibrary& fb, const Status& status, std::string_view call) {
    if (status.failed()) throw std::runtime_error(std::string(call) + ": " + Interpret(fb, status));
}

std::string DatabaseParameters(const Login& login) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    const auto add = [&dpb](char item, std::string_view value) {
        dpb += item;
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    add(isc_dpb_user_name, login.user);
    add(isc_dpb_password, login.password);
    add(isc_dpb_lc_ctype, login.charset);
    add(isc_dpb_sql_dialect, std::string(1, '\3'));
    return dpb;
}

Connection::Connection(const ClientLibrary& fb, const std::string& database, const Login& login) : fb_(fb) {
    const std::string dpb = DatabaseParameters(login);
    Status status;
    fb.isc_attach_database(status.get(), static_cast<short>(database.size()), database.c_str(), &handle_,
                           static_cast<short>(dpb.size()), dpb.data());
    Check(fb, status, "isc_attach_database");
}

Connection::~Connection() {
    Status status;
    if (handle_) fb_.isc_detach_database(status.get(), &handle_);
}

Transaction::Transaction(Connection& connection, std::string_view tpb) : fb_(connection.fb()) {
    Status status;
    fb_.isc_start_transaction(status.get(), &handle_, 1, connection.handle(), static_cast<int>(tpb.size()),
                              tpb.empty() ? nullptr : tpb.data());
    Check(fb_, status, "isc_start_transaction");
}

Transaction::Transaction(Connection& first, Connection& second) : fb_(first.fb()) {
    Status status;
    fb_.isc_start_transaction(status.get(), &handle_, 2, first.handle(), 0, nullptr, second.handle(), 0, nullptr);
    Check(fb_, status, "isc_start_transaction");
}

Transaction::~Transaction() {
    Status status;
    if (handle_) fb_.isc_rollback_transaction(status.get(), &handle_);
}

void Transaction::Commit() {
    Status status;
    fb_.isc_commit_transaction(status.get(), &handle_);
    Check(fb_, status, "isc_commit_transaction");
}

Sqlda::Sqlda(short count) : storage_((XSQLDA_LENGTH(count) + 7) / 8) {
    get()->version = SQLDA_VERSION1;
    get()->sqln = count;
}

void Sqlda::Allocate() {
    const short described = std::min(get()->sqld, get()->sqln);
    buffers_.assign(described, {});
    nulls_.assign(described, 0);
    for (short i = 0; i < described; ++i) {
        XSQLVAR& var = (*this)[i];
        const bool varying = (var.sqltype & ~1) == SQL_VARYING;
        buffers_[i].assign(var.sqllen + (varying ? 2 : 0), 0);
        var.sqldata = buffers_[i].data();
        var.sqlind = &nulls_[i];
    }
}

Statement::Statement(Connection& connection) : fb_(connection.fb()) {
    Status status;
    fb_.isc_dsql_allocate_statement(status.get(), connection.handle(), &handle_);
    Check(fb_, status, "isc_dsql_allocate_statement");
}

Statement::~Statement() {
    Status status;
    if (handle_) fb_.isc_dsql_free_statement(status.get(), &handle_, DSQL_drop);
}

namespace {

// Describes again with room for every variable when the first area was too small.
void Fit(const ClientLibrary& fb, isc_stmt_handle* handle, Sqlda& area, bool input) {
    if (area.get()->sqld > area.get()->sqln) {
        area = Sqlda(area.get()->sqld);
        Status status;
        (input ? fb.isc_dsql_describe_bind : fb.isc_dsql_describe)(status.get(), handle, SQLDA_VERSION1, area.get());
        Check(fb, status, input ? "isc_dsql_describe_bind" : "isc_dsql_describe");
    }
    area.Allocate();
}

}  // namespace

void Statement::Prepare(Transaction& transaction, const std::string& sql) {
    Status status;
    out = Sqlda(1);
    fb_.isc_dsql_prepare(status.get(), transaction.handle(), &handle_, static_cast<unsigned short>(sql.size()),
                         sql.c_str(), 3, out.get());
    Check(fb_, status, "isc_dsql_prepare");
    Fit(fb_, &handle_, out, false);
    in = Sqlda(1);
    fb_.isc_dsql_describe_bind(status.get(), &handle_, SQLDA_VERSION1, in.get());
    Check(fb_, status, "isc_dsql_describe_bind");
    Fit(fb_, &handle_, in, true);
}

void Statement::Execute(Transaction& transaction, Status& status) {
    fb_.isc_dsql_execute(status.get(), transaction.handle(), &handle_, SQLDA_VERSION1,
                         in.get()->sqld ? in.get() : nullptr);
}

void Statement::Execute(Transaction& transaction) {
    Status status;
    Execute(transaction, status);
    Check(fb_, status, "isc_dsql_execute");
}

bool Statement::Fetch() {
    Status status;
    const ISC_STATUS result = fb_.isc_dsql_fetch(status.get(), &handle_, SQLDA_VERSION1, out.get());
    if (result == 100) return false;
    Check(fb_, status, "isc_dsql_fetch");
    return true;
}

std::string TextOf(const XSQLVAR& var) {
    if ((var.sqltype & ~1) == SQL_VARYING) {
        short length;
        std::memcpy(&length, var.sqldata, sizeof length);
        return std::string(var.sqldata + 2, length);
    }
    return std::string(var.sqldata, var.sqllen);
}

void SetText(XSQLVAR& var, std::string_view bytes) {
    if ((var.sqltype & ~1) != SQL_VARYING) throw std::runtime_error("not a VARCHAR parameter");
    if (bytes.size() > static_cast<std::size_t>(var.sqllen)) throw std::runtime_error("text longer than the parameter");
    const short length = static_cast<short>(bytes.size());
    std::memcpy(var.sqldata, &length, sizeof length);
    std::memcpy(var.sqldata + 2, bytes.data(), bytes.size());
    *var.sqlind = 0;
}

ISC_QUAD WriteBlob(Connection& connection, Transaction& transaction, std::string_view bytes) {
    const ClientLibrary& fb = connection.fb();
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    Status status;
    fb.isc_create_blob2(status.get(), connection.handle(), transaction.handle(), &blob, &id, 0, nullptr);
    Check(fb, status, "isc_create_blob2");
    // Segments of at most 32 KiB: a blob larger than one segment arrives whole.
    constexpr std::size_t kSegment = 32 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += kSegment) {
        const std::size_t length = std::min(kSegment, bytes.size() - at);
        fb.isc_put_segment(status.get(), &blob, static_cast<unsigned short>(length), bytes.data() + at);
        if (status.failed()) {
            Status ignored;
            fb.isc_cancel_blob(ignored.get(), &blob);
            Check(fb, status, "isc_put_segment");
        }
    }
    fb.isc_close_blob(status.get(), &blob);
    Check(fb, status, "isc_close_blob");
    return id;
}

std::string ReadBlob(Connection& connection, Transaction& transaction, ISC_QUAD id) {
    const ClientLibrary& fb = connection.fb();
    isc_blob_handle blob = 0;
    Status status;
    fb.isc_open_blob2(status.get(), connection.handle(), transaction.handle(), &blob, &id, 0, nullptr);
    Check(fb, status, "isc_open_blob2");
    std::string bytes;
    char buffer[10000];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS result = fb.isc_get_segment(status.get(), &blob, &length, sizeof buffer, buffer);
        if (result == isc_segstr_eof) break;
        if (result != 0 && result != isc_segment) {
            Status ignored;
            fb.isc_close_blob(ignored.get(), &blob);
            Check(fb, status, "isc_get_segment");
        }
        bytes.append(buffer, length);
    }
    fb.isc_close_blob(status.get(), &blob);
    Check(fb, status, "isc_close_blob");
    return bytes;
}

}  // namespace tabload::windows::test
