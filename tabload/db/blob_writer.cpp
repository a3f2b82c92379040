#include "blob_writer.h"

#include <algorithm>

#include "fb_status.h"

namespace tabload {

BlobWriter::BlobWriter(Attachment& attachment, TransactionHandle& transaction) {
    const FbClient& client = attachment.client();
    handle_.SetClient(client);
    StatusVector status;
    client.create_blob2(status.get(), attachment.handle(), transaction.handle(), handle_.get(), &id_, 0, nullptr);
    if (status.failed()) handle_.Forget();
    Check(client, status, "isc_create_blob2");
}

void BlobWriter::Write(std::string_view bytes) {
    // A segment's length is a 16-bit number.
    constexpr std::size_t kSegment = 32 * 1024;
    StatusVector status;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kSegment) {
        const std::size_t length = std::min(kSegment, bytes.size() - offset);
        Client().put_segment(status.get(), handle_.get(), static_cast<unsigned short>(length), bytes.data() + offset);
        Check(Client(), status, "isc_put_segment");
    }
}

ISC_QUAD BlobWriter::Close() {
    const FbClient& client = Client();
    StatusVector status;
    client.close_blob(status.get(), handle_.get());
    Check(client, status, "isc_close_blob");
    handle_.Forget();
    return id_;
}

ISC_QUAD WriteBlob(Attachment& attachment, TransactionHandle& transaction, std::string_view bytes) {
    BlobWriter blob(attachment, transaction);
    blob.Write(bytes);
    return blob.Close();
}

}  // namespace tabload
