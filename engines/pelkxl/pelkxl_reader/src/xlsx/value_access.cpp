#include "pelkxl_reader/xlsx/value_access.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace pelkxl_reader::xlsx::value_access {

namespace {

IoError io_error(const base::zip::Error& e) {
    const bool data = e.kind == base::zip::ErrorKind::CorruptData || e.kind == base::zip::ErrorKind::InvalidArchive;
    return {data ? IoError::Kind::InvalidData : IoError::Kind::Other, e.message};
}

std::expected<std::shared_ptr<const base::zip::FileSource>, IoError> open_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::unexpected(IoError{IoError::Kind::InvalidInput, "file name contained an unexpected NUL byte"});
    auto file = base::zip::FileSource::open(path);
    if (!file) return std::unexpected(io_error(file.error()));
    return std::shared_ptr<const base::zip::FileSource>(std::move(*file));
}

// The range of the member within a package of `size` bytes; a package shorter
// than the member gives what it has, as a reader limited to the compressed
// size would.
base::zip::DataRange member_range(const PackageMember& member, std::uint64_t size) {
    const std::uint64_t start = std::min(member.data_offset, size);
    const std::uint64_t end = start + std::min(member.compressed_size, size - start);
    return {start, end};
}

}  // namespace

SpooledFile::~SpooledFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

WorksheetZipMemberReader::WorksheetZipMemberReader(std::shared_ptr<const base::zip::Source> package,
                                                   const PackageMember& member)
    : reader_(base::zip::EntryReader::over_range(package, member_range(member, package->size()), member.deflated)) {}

std::expected<std::size_t, IoError> WorksheetZipMemberReader::read(std::span<base::Byte> out) {
    auto n = reader_.read(out);
    if (!n) return std::unexpected(io_error(n.error()));
    return *n;
}

std::expected<std::size_t, IoError> CheckedWorksheetZipMemberReader::read(std::span<base::Byte> out) {
    if (ended_ || out.empty()) return 0;
    auto n = reader_.read(out);
    if (!n) return n;
    if (*n > 0) {
        crc_ = base::zip::crc32(base::ByteView(out.data(), *n), crc_);
        return n;
    }
    ended_ = true;
    if (crc_ != expected_) return std::unexpected(IoError{IoError::Kind::InvalidData, "worksheet ZIP member checksum mismatch"});
    return 0;
}

std::expected<std::size_t, IoError> ValueRowStream::read_bytes(std::span<base::Byte> out) {
    if (auto* b = std::get_if<Bytes>(&form_)) {
        const std::uint64_t size = b->bytes ? b->bytes->size() : 0;
        const std::uint64_t at = std::min(b->position, size);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, out.size()));
        if (n > 0) std::memcpy(out.data(), b->bytes->data() + at, n);
        b->position = at + n;
        return n;
    }
    if (auto* f = std::get_if<File>(&form_)) {
        const std::uint64_t size = f->file->size();
        const std::uint64_t at = std::min(f->position, size);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, out.size()));
        if (auto r = f->file->read_at(at, out.first(n)); !r) return std::unexpected(io_error(r.error()));
        f->position = at + n;
        return n;
    }
    return std::get<Member>(form_)->read(out);
}

std::expected<std::size_t, std::string> ValueRowStream::read(std::span<base::Byte> out) {
    auto n = read_bytes(out);
    if (!n) return std::unexpected(n.error().message);
    return *n;
}

std::expected<ValueRowStream, IoError> open_value_row_stream(const WorksheetValueRowSource& source) {
    if (const auto* bytes = std::get_if<base::SharedBytes>(&source.spool))
        return ValueRowStream(ValueRowStream::Bytes{*bytes, 0});
    if (const auto* spooled = std::get_if<std::shared_ptr<const SpooledFile>>(&source.spool)) {
        auto file = open_file((*spooled)->path());
        if (!file) return std::unexpected(file.error());
        return ValueRowStream(ValueRowStream::File{std::move(*file), 0});
    }
    const auto& member = std::get<PackageMember>(source.spool);
    std::shared_ptr<const base::zip::Source> package;
    if (const auto* path = std::get_if<std::string>(&member.package)) {
        auto file = open_file(*path);
        if (!file) return std::unexpected(file.error());
        package = std::move(*file);
    } else if (const auto* shared = std::get_if<base::SharedBytes>(&member.package)) {
        package = std::make_shared<SharedWorkbookBytesReader>(*shared);
    } else {
        package = std::make_shared<workbook_bytes::ZipSource>(
            std::get<std::shared_ptr<const workbook_bytes::WorkbookBytes>>(member.package));
    }
    auto reader = std::make_unique<CheckedWorksheetZipMemberReader>(WorksheetZipMemberReader(package, member), member.crc32);
    return ValueRowStream(std::move(reader));
}

}  // namespace pelkxl_reader::xlsx::value_access
