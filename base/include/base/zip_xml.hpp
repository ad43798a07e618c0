#pragma once
// Streams a ZIP entry's decompressed content into the XML pull reader.
#include <optional>

#include "base/xml_pull.hpp"
#include "base/zip.hpp"

namespace base::zip {

// A byte source for xml_pull::Reader's stream mode over an open entry. A failed
// read ends the XML reading with the ZIP error's message; the error itself,
// with its kind, stays available from error().
class EntryByteSource final : public xml_pull::ByteSource {
public:
    explicit EntryByteSource(EntryReader reader, std::size_t peek_bytes = 8192)
        : reader_(std::move(reader)), peek_bytes_(peek_bytes) {}

    // The next bytes of the content (up to peek_bytes, fewer only when the
    // content ends), read once and kept for read(): lets a caller look at the
    // start, a byte-order mark for instance, before parsing.
    std::expected<ByteView, Error> peek();

    std::expected<std::size_t, std::string> read(std::span<Byte> out) override;

    const EntryReader& reader() const { return reader_; }
    // The ZIP error of the read that failed, if one did.
    const std::optional<Error>& error() const { return error_; }

private:
    EntryReader reader_;
    std::size_t peek_bytes_;
    bool peeked_ = false;
    Bytes head_;           // peeked bytes
    std::size_t head_at_ = 0;  // next unread byte of head_
    std::optional<Error> error_;
};

}  // namespace base::zip
