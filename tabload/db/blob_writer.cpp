#include "blob_writer.h"

#include <algorithm>

#include "fb_status.h"

namespace tabload {

BlobWriter::BlobWriter(Attachment& attachment, TransactionHandle& transaction) : client_(attachment.client()) {
    StatusVector status;
    client_.create_blob2(status.get(), attachment.handle(), transaction.handle(), &handle_, &id_, 0, nullptr);
    if (status.failed()) handle_ = 0;
    Check(client_, status, "isc_create_blob2");
}

BlobWriter::~BlobWriter() {
    if (handle_) {
        StatusVector ignored;
        client_.cancel_blob(ignored.get(), &handle_);
    }
}

void BlobWriter::Write(std::string_view bytes) {
    // A segment's length is a 16-bit number.
    constexpr std::size_t kSegment = 32 * 1024;
    StatusVector status;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kSegment) {
        const std::size_t length = std::min(kSegment, bytes.size() - offset);
        client_.put_segment(status.get(), &handle_, static_cast<unsigned short>(length), bytes.data() + offset);
        Check(client_, status, "isc_put_segment");
    }
}

ISC_QUAD BlobWriter::Close() {
    StatusVector status;
    client_.close_blob(status.get(), &handle_);
    Check(client_, status, "isc_close_blob");
    handle_ = 0;
    return id_;
}

ISC_QUAD WriteBlob(Attachment& attachment, TransactionHandle& transaction, std::string_view bytes) {
    BlobWriter blob(attachment, transaction);
    blob.Write(bytes);
    return blob.Close();
}

}  // namespace tabload
