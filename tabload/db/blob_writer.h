#pragma once
// A blob being written in a transaction: cancelled unless closed, so a failed
// write leaves nothing behind.
#include <string_view>

#include "attachment.h"
#include "transaction_handle.h"

namespace tabload {

class BlobWriter {
public:
    BlobWriter(Attachment& attachment, TransactionHandle& transaction);
    ~BlobWriter();
    BlobWriter(const BlobWriter&) = delete;
    BlobWriter& operator=(const BlobWriter&) = delete;

    void Write(std::string_view bytes);
    /// Ends the blob and gives its id, to be bound to a parameter.
    ISC_QUAD Close();

private:
    const FbClient& client_;
    isc_blob_handle handle_ = 0;
    ISC_QUAD id_{};
};

/// Writes bytes into a new blob and gives its id.
ISC_QUAD WriteBlob(Attachment& attachment, TransactionHandle& transaction, std::string_view bytes);

}  // namespace tabload
