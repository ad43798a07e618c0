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
    explicit EntryByteSource(EntryReader reader) : reader_(std::move(reader)) {}

    std::expected<std::size_t, std::string> read(std::span<Byte> out) override;

    const EntryReader& reader() const { return reader_; }
    // The ZIP error of the read that failed, if one did.
    const std::optional<Error>& error() const { return error_; }

private:
    EntryReader reader_;
    std::optional<Error> error_;
};

}  // namespace base::zip
