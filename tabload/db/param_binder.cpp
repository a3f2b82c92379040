#include "param_binder.h"

#include <type_traits>

#include "errors.h"

namespace tabload {

ParamBinder::ParamBinder(Sqlda described) : input_(std::move(described)) {
    const int count = input_.count();
    original_.reserve(count);
    scalars_.resize(count);
    nullFlags_.assign(count, -1);
    for (int i = 0; i < count; ++i) {
        XSQLVAR& var = input_.var(i);
        original_.push_back({static_cast<short>(var.sqltype & ~1), var.sqlscale, var.sqlsubtype, var.sqllen});
        var.sqlind = &nullFlags_[i];
        BindNull(i);
    }
}

void ParamBinder::BindNull(int i) {
    XSQLVAR& var = input_.var(i);
    const Described& column = original_[i];
    var.sqltype = static_cast<short>(column.sqltype | 1);
    var.sqlscale = column.sqlscale;
    var.sqlsubtype = column.sqlsubtype;
    var.sqllen = column.sqllen;
    var.sqldata = reinterpret_cast<char*>(&scalars_[i]);
    nullFlags_[i] = -1;
}

void ParamBinder::Bind(int i, const ParamValue& value, int dialect, Attachment& attachment,
                       TransactionHandle& transaction) {
    XSQLVAR& var = input_.var(i);
    Scalar& scalar = scalars_[i];
    auto setScalar = [&](short type, short scale, short length) {
        var.sqltype = static_cast<short>(type | 1);
        var.sqlscale = scale;
        var.sqlsubtype = 0;
        var.sqllen = length;
        var.sqldata = reinterpret_cast<char*>(&scalar);
        nullFlags_[i] = 0;
    };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, NullValue>) {
                BindNull(i);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                scalar.int32 = v;
                setScalar(SQL_LONG, 0, sizeof(ISC_LONG));
            } else if constexpr (std::is_same_v<T, Currency>) {
                if (dialect >= 3) {
                    scalar.int64 = v.tenThousandths;
                    setScalar(SQL_INT64, -4, sizeof(ISC_INT64));
                } else {
                    scalar.float64 = static_cast<double>(v.tenThousandths) / 10000.0;
                    setScalar(SQL_DOUBLE, 0, sizeof(double));
                }
            } else if constexpr (std::is_same_v<T, double>) {
                scalar.float64 = v;
                setScalar(SQL_DOUBLE, 0, sizeof(double));
            } else if constexpr (std::is_same_v<T, DateTimeValue>) {
                scalar.timestamp.timestamp_date = v.days + kDayNumberOf18991230;
                scalar.timestamp.timestamp_time = v.timeOfDay;
                setScalar(SQL_TIMESTAMP, 0, sizeof(ISC_TIMESTAMP));
            } else {
                BindText(i, v, attachment, transaction);
            }
        },
        value);
}

void ParamBinder::BindText(int i, const std::string& text, Attachment& attachment,
                           TransactionHandle& transaction) {
    XSQLVAR& var = input_.var(i);
    const Described& column = original_[i];
    switch (column.sqltype) {
    case SQL_TEXT:
    case SQL_VARYING:
        // The client refuses text longer than the column in bytes.
        if (text.size() > static_cast<std::size_t>(column.sqllen))
            throw EDatabaseError("arithmetic exception, numeric overflow, or string truncation\n"
                                 "string right truncation");
        var.sqltype = SQL_TEXT | 1;
        var.sqlscale = 0;
        var.sqlsubtype = column.sqlsubtype;
        var.sqllen = static_cast<short>(text.size());
        var.sqldata = const_cast<char*>(text.data());
        nullFlags_[i] = 0;
        return;
    case SQL_BLOB:
        // An empty text is a blob of length 0, never NULL.
        scalars_[i].blobId = WriteBlob(attachment, transaction, text);
        var.sqltype = SQL_BLOB | 1;
        var.sqlscale = 0;
        var.sqlsubtype = column.sqlsubtype;
        var.sqllen = sizeof(ISC_QUAD);
        var.sqldata = reinterpret_cast<char*>(&scalars_[i]);
        nullFlags_[i] = 0;
        return;
    default:
        if (text.empty()) {
            BindNull(i);
            return;
        }
        if (text.size() > 32767) throw EDatabaseError("string right truncation");
        // The server converts the text by its own rules.
        var.sqltype = SQL_TEXT | 1;
        var.sqlscale = 0;
        var.sqlsubtype = 0;
        var.sqllen = static_cast<short>(text.size());
        var.sqldata = const_cast<char*>(text.data());
        nullFlags_[i] = 0;
        return;
    }
}

}  // namespace tabload
