/*
 * Binds values to a prepared statement's input by overwriting, per variable, the type, scale,
 * length and data pointer the server described. The constructor keeps that description in
 * original_ and starts every variable as NULL; Bind then picks the wire type from the value's own
 * kind and goes through Point, BindNull or BindText. Scalars are copied into scalars_, one cell
 * per variable, while text is sent from the caller's string. BindText is the one path that
 * consults the column's described type.
 */
#include "param_binder.h"

#include <type_traits>

#include "blob_writer.h"
#include "errors.h"

namespace tabload {

// scalars_ and nullFlags_ get their full size before the loop because the input description stores
// addresses into both; resizing either one later would leave those pointers dangling.
ParamBinder::ParamBinder(Sqlda described) : input_(std::move(described)) {
    const int count = input_.count();
    original_.reserve(count);
    scalars_.resize(count);
    nullFlags_.assign(count, -1);
    for (int i = 0; i < count; ++i) {
        XSQLVAR& var = input_.var(i);
        // The nullable bit is masked off so that BindText can compare the type directly with
        // SQL_TEXT, SQL_BLOB and the like.
        original_.push_back({static_cast<short>(var.sqltype & ~1), var.sqlscale, var.sqlsubtype, var.sqllen});
        var.sqlind = &nullFlags_[i];
        BindNull(i);
    }
}

void ParamBinder::Point(int i, short type, short scale, short subtype, short length, const void* data) {
    XSQLVAR& var = input_.var(i);
    // The low bit marks the variable as nullable; without it the client would ignore the null flag
    // and BindNull could not work.
    var.sqltype = static_cast<short>(type | 1);
    var.sqlscale = scale;
    var.sqlsubtype = subtype;
    var.sqllen = length;
    var.sqldata = static_cast<char*>(const_cast<void*>(data));
    nullFlags_[i] = 0;
}

void ParamBinder::BindNull(int i) {
    const Described& column = original_[i];
    // An earlier Bind may have changed the variable's type, so the described one is restored.
    // Point clears the null flag, which is why -1 is set after it.
    Point(i, column.sqltype, column.sqlscale, column.sqlsubtype, column.sqllen, &scalars_[i]);
    nullFlags_[i] = -1;
}

void ParamBinder::Bind(int i, const ParamValue& value, int dialect, Attachment& attachment,
                       TransactionHandle& transaction) {
    Scalar& scalar = scalars_[i];
    auto setScalar = [&](short type, short scale, short length) { Point(i, type, scale, 0, length, &scalar); };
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
                    // Dialect 3 has exact 64-bit numbers, so 12.5 goes out as 125000 with scale
                    // -4. Lower dialects get the double 125000 / 10000.0 = 12.5 instead.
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
                // Shifts the day count from 30 December 1899 to the client's epoch: 2 days (1
                // January 1900) becomes 2 + 15018 = 15020.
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
    const Described& column = original_[i];
    // The narrowing can wrap for long text, so length is used only after a size check: against
    // sqllen for character columns, against 32767 in the default case.
    const auto length = static_cast<short>(text.size());
    switch (column.sqltype) {
    case SQL_TEXT:
    case SQL_VARYING:
        // The client refuses text longer than the column in bytes.
        if (text.size() > static_cast<std::size_t>(column.sqllen))
            throw EDatabaseError("arithmetic exception, numeric overflow, or string truncation\n"
                                 "string right truncation");
        // VARCHAR columns are also sent as SQL_TEXT, whose length travels in sqllen, so the
        // caller's bytes need no length prefix.
        Point(i, SQL_TEXT, 0, column.sqlsubtype, length, text.data());
        return;
    case SQL_BLOB:
        // An empty text is a blob of length 0, never NULL.
        scalars_[i].blobId = WriteBlob(attachment, transaction, text);
        Point(i, SQL_BLOB, 0, column.sqlsubtype, sizeof(ISC_QUAD), &scalars_[i]);
        return;
    default:
        // An empty text has no number or date to convert to, so it becomes NULL here, unlike in
        // character and blob columns.
        if (text.empty()) {
            BindNull(i);
            return;
        }
        if (text.size() > 32767) throw EDatabaseError("string right truncation");
        // The server converts the text by its own rules.
        Point(i, SQL_TEXT, 0, 0, length, text.data());
        return;
    }
}

}  // namespace tabload
