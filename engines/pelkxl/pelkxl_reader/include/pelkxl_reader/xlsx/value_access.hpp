#pragma once
// Where a worksheet's XML lives for streamed value reading, and the byte
// stream opened over it: shared memory, a spooled file, or a package member
// read straight out of the package (inflated, its CRC-32 checked at the end).
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkxl_reader/io_error.hpp"
#include "pelkxl_reader/workbook_bytes.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_reader::xlsx::value_access {

// A named temporary file holding one worksheet document; the file is removed
// when the last holder lets go of it.
class SpooledFile {
public:
    explicit SpooledFile(std::string path) : path_(std::move(path)) {}
    ~SpooledFile();
    SpooledFile(const SpooledFile&) = delete;
    SpooledFile& operator=(const SpooledFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A package member, by where its stored bytes lie in the package.
struct PackageMember {
    std::uint64_t data_offset = 0;
    std::uint64_t compressed_size = 0;
    bool deflated = false;
    std::uint32_t crc32 = 0;
    // The package: a file path, the shared workbook bytes, or another shared
    // byte source of the workbook.
    std::variant<std::string, base::SharedBytes, std::shared_ptr<const workbook_bytes::WorkbookBytes>> package;
};

struct WorksheetValueRowSource {
    std::variant<base::SharedBytes, std::shared_ptr<const SpooledFile>, PackageMember> spool;
    std::shared_ptr<const models::SharedStrings> shared_strings;
    std::shared_ptr<const models::style_models::StyleTables> styles;
};

// A seekable reader over the shared workbook bytes, from offset 0; reading
// and positioning never fail.
using SharedWorkbookBytesReader = workbook_bytes::ZipSource;

// A member's bytes from its package: at most the compressed size, inflated
// when deflated. Fails with "corrupt deflate stream", "incomplete deflate
// stream" or the package source's read error.
class WorksheetZipMemberReader {
public:
    WorksheetZipMemberReader(std::shared_ptr<const base::zip::Source> package, const PackageMember& member);
    std::expected<std::size_t, IoError> read(std::span<base::Byte> out);

private:
    base::zip::EntryReader reader_;
};

// A member reader whose CRC-32 is checked when the stream ends: once,
// "worksheet ZIP member checksum mismatch" (invalid data).
class CheckedWorksheetZipMemberReader {
public:
    CheckedWorksheetZipMemberReader(WorksheetZipMemberReader reader, std::uint32_t expected)
        : reader_(std::move(reader)), expected_(expected) {}
    std::expected<std::size_t, IoError> read(std::span<base::Byte> out);

private:
    WorksheetZipMemberReader reader_;
    std::uint32_t expected_;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
};

// The opened stream of a worksheet source; also a pull-reader byte source.
class ValueRowStream final : public base::xml_pull::ByteSource {
public:
    struct Bytes {
        base::SharedBytes bytes;
        std::uint64_t position = 0;
    };
    struct File {
        std::shared_ptr<const base::zip::FileSource> file;
        std::uint64_t position = 0;
    };
    using Member = std::unique_ptr<CheckedWorksheetZipMemberReader>;

    explicit ValueRowStream(std::variant<Bytes, File, Member> form) : form_(std::move(form)) {}
    std::expected<std::size_t, IoError> read_bytes(std::span<base::Byte> out);
    std::expected<std::size_t, std::string> read(std::span<base::Byte> out) override;
    const std::variant<Bytes, File, Member>& form() const { return form_; }

private:
    std::variant<Bytes, File, Member> form_;
};

// Opens the stream of a source: memory shared, a file opened ("file name
// contained an unexpected NUL byte" for a path with NUL, else the system's
// error), a member read from its package.
std::expected<ValueRowStream, IoError> open_value_row_stream(const WorksheetValueRowSource& source);

}  // namespace pelkxl_reader::xlsx::value_access
