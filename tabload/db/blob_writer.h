#pragma once
// A blob being written in a transaction: cancelled unless closed, so a failed
// write leaves nothing behind.
#include <string_view>

#include "attachment.h"
#include "client_handle.h"
#include "transaction_handle.h"

namespace tabload {

class BlobWriter {
public:
    BlobWriter(Attachment& attachment, TransactionHandle& transaction);

    void Write(std::string_view bytes);
    /// Ends the blob and gives its id, to be bound to a parameter.
    ISC_QUAD Close();

private:
    struct End {
        void operator()(const FbClient& client, StatusVector& status, isc_blob_handle* handle) const {
            client.cancel_blob(status.get(), handle);
        }
    };
    /// The client of the open blob; EDatabaseError once closed.
    const FbClient& Client() const { return handle_.LiveClient("Blob is not open"); }

    ClientHandle<isc_blob_handle, End> handle_;
    ISC_QUAD id_{};
};

/// Writes bytes into a new blob and gives its id.
ISC_QUAD WriteBlob(Attachment& attachment, TransactionHandle& transaction, std::string_view bytes);

}  // namespace tabload
