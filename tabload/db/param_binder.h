#pragma once
// Copies parameter values into a prepared statement's input, each bound as its
// own kind; the server converts it to the column's type.
#include <vector>

#include "sqlda.h"
#include "transaction_handle.h"
#include "param_value.h"

namespace tabload {

class ParamBinder {
public:
    /// Takes the input description of a prepared statement.
    explicit ParamBinder(Sqlda described);

    int count() const noexcept { return static_cast<int>(original_.size()); }

    /// Points input variable i at the value. Text values are referenced, not copied:
    /// they must live until the statement has been executed. Blobs are written here.
    void Bind(int i, const ParamValue& value, int dialect, Attachment& attachment,
              TransactionHandle& transaction);

    XSQLDA* input() noexcept { return input_.get(); }

private:
    struct Described {
        short sqltype;
        short sqlscale;
        short sqlsubtype;
        short sqllen;
    };
    union Scalar {
        ISC_LONG int32;
        ISC_INT64 int64;
        double float64;
        ISC_TIMESTAMP timestamp;
        ISC_QUAD blobId;
    };

    void BindText(int i, const std::string& text, Attachment& attachment, TransactionHandle& transaction);
    void BindNull(int i);
    /// Input variable i sends `data` as the given type (never NULL).
    void Point(int i, short type, short scale, short subtype, short length, const void* data);

    Sqlda input_;
    std::vector<Described> original_;
    std::vector<Scalar> scalars_;
    std::vector<short> nullFlags_;
};

/// 30 December 1899 as a day number of the client library's dates (from 17 November 1858).
constexpr ISC_LONG kDayNumberOf18991230 = 15018;

}  // namespace tabload
