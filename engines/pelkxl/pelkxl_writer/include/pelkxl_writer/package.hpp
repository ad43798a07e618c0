#pragma once
// The xlsx package: numbering of every part, the ordered part plan, the
// worksheet and compression workers and the archive they are written into.
// `emit_xlsx` is the one entry point; the rest is public for the tests and
// the benchmark.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"
#include "pelkxl_reader/io_error.hpp"
#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer {

using IoError = pelkxl_reader::IoError;
using ZipTime = std::optional<base::zip::DosDateTime>;

// The package's archive: base::zip::Writer with entries streamed in pieces.
// A streamed entry is compressed as its pieces arrive (only the compressed
// bytes are held) and goes into the archive, as a raw copy of a one-entry
// archive, when the next entry starts or the archive is finished.
class PackageArchive {
public:
    explicit PackageArchive(base::zip::Writer& zip);
    ~PackageArchive();
    PackageArchive(const PackageArchive&) = delete;
    PackageArchive& operator=(const PackageArchive&) = delete;

    std::expected<void, base::zip::Error> add(const base::zip::NewEntry& entry, base::ByteView data);
    std::expected<void, base::zip::Error> copy_raw(const base::zip::Archive& from, std::size_t index);
    std::expected<void, base::zip::Error> start_entry(const base::zip::NewEntry& entry);
    // Appends to the entry started last; refused when none is open.
    std::expected<void, base::zip::Error> write(base::ByteView data);
    std::expected<void, base::zip::Error> finish();

private:
    struct Open;
    std::expected<void, base::zip::Error> close_open();
    base::zip::Writer& zip_;
    std::unique_ptr<Open> open_;
};

// The numbers one worksheet's parts receive.
struct SheetOrdinals {
    std::optional<std::uint32_t> drawing{};
    std::vector<std::uint32_t> picture_images{};
    std::vector<std::string> picture_exts{};
    std::vector<std::uint32_t> shape_media_images{};
    std::vector<std::string> shape_media_exts{};
    std::vector<std::optional<std::uint32_t>> comment_images{};
    std::vector<std::optional<std::string>> comment_image_exts{};
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> chart_images{};
    std::uint64_t first_table = 1;
    std::uint64_t first_ctrl_prop = 1;
    std::uint32_t first_chart = 1;
    std::uint32_t first_chart_ex = 1;
    std::uint32_t first_chart_style = 1;
    bool operator==(const SheetOrdinals&) const = default;
};

// The numbering of one package. Identical image bytes under one content type
// share a number across the package; comment pictures never share.
struct PackageOrdinals {
    std::vector<SheetOrdinals> sheets{};
    std::uint32_t next_image = 1;

    static PackageOrdinals for_workbook(const model::workbook::Workbook& workbook);
};

// One step of the part plan.
struct PlannedPart {
    struct Bytes {
        std::string name;
        base::Bytes data;
    };
    struct Worksheets {
        std::size_t workers = 1;
        bool strings_preinterned = false;
    };
    struct SharedStrings {};
    std::variant<Bytes, Worksheets, SharedStrings> kind;
};

// Plan position to a one-entry archive holding that part, compressed.
using PrecompressedParts = std::unordered_map<std::size_t, base::Bytes>;

// The package bytes; the workbook is prepared for emission (compactions,
// placeholder comments, interned strings) and keeps those changes.
std::expected<base::Bytes, IoError> emit_xlsx(model::workbook::Workbook& workbook);
// The same, written into `sink`.
std::expected<void, IoError> emit_xlsx_to(model::workbook::Workbook& workbook, base::zip::Sink& sink);

// The archive timestamp of a Unix time: clamped to 1980-01-01 00:00:00 and
// 2107-12-31 23:59:58, odd seconds lowered; none outside the calendar.
ZipTime epoch_to_zip_datetime(std::int64_t seconds);

// Worksheet XML workers for `eager_sheets` sheets held in memory.
std::size_t sheet_emit_worker_count(const model::workbook::Workbook& workbook, std::size_t eager_sheets);

// Writes one step of the plan; a precompressed part is taken out of
// `precompressed` and copied raw.
std::expected<void, IoError> write_package_part(PackageArchive& zip, std::size_t ordinal, const PlannedPart& part,
                                                model::workbook::Workbook& workbook, ZipTime timestamp,
                                                PrecompressedParts& precompressed);

// Every worksheet entry in sheet order, eager sheets on workers when the
// strings were pre-interned and there are two workers or more.
std::expected<void, IoError> emit_worksheets(PackageArchive& zip, model::workbook::Workbook& workbook,
                                             bool strings_preinterned, std::size_t workers, ZipTime timestamp);
// Starts "xl/worksheets/sheet{index + 1}.xml".
std::expected<void, IoError> start_worksheet_entry(PackageArchive& zip, std::size_t sheet_index, ZipTime timestamp);
// One streaming sheet's entry.
std::expected<void, IoError> emit_streaming_to(PackageArchive& zip, const model::worksheet::Worksheet& sheet,
                                               std::size_t sheet_index, ZipTime timestamp);
// "xl/sharedStrings.xml", streamed from the workbook's table.
std::expected<void, IoError> emit_shared_strings(PackageArchive& zip, const model::workbook::Workbook& workbook,
                                                 ZipTime timestamp);

// A worksheet prepared by a worker: an unnamed temporary file holding a
// one-entry archive. The file goes away with the object.
class PreparedSheet {
public:
    PreparedSheet(std::size_t index, int fd) : index_(index), fd_(fd) {}
    PreparedSheet(PreparedSheet&& other) noexcept : index_(other.index_), fd_(std::exchange(other.fd_, -1)) {}
    PreparedSheet& operator=(PreparedSheet&& other) noexcept;
    PreparedSheet(const PreparedSheet&) = delete;
    PreparedSheet& operator=(const PreparedSheet&) = delete;
    ~PreparedSheet();
    std::size_t index() const { return index_; }
    int fd() const { return fd_; }

private:
    std::size_t index_;
    int fd_;
};

// Prepares the listed eager sheets, one worker thread each, looking strings
// up in `strings`; the results sorted by sheet index.
std::expected<std::vector<PreparedSheet>, IoError> prepare_eager_sheet_batch(
    const std::vector<model::worksheet::Worksheet>& sheets, const std::vector<std::size_t>& indices,
    const model::shared_strings::SstBuilder& strings, ZipTime timestamp);

// Compresses the listed byte parts of `plan` on at most `workers` threads.
std::expected<std::vector<std::pair<std::size_t, base::Bytes>>, IoError> precompress_bytes_ops(
    const std::vector<PlannedPart>& plan, const std::vector<std::size_t>& positions, std::size_t workers,
    ZipTime timestamp);

// The fixed theme part (10,140 bytes).
std::string_view theme_xml();

}  // namespace pelkxl_writer

// The environment settings of package emission.
namespace pelkxl_writer::zip {

// An unsigned decimal with an optional leading "+"; none for anything else.
std::optional<std::uint64_t> parse_count(std::string_view text);
// A level 1 to 9 after trimming white space; none for anything else.
std::optional<int> parse_deflate_level(std::string_view text);

std::size_t zip_worker_count(std::size_t candidates, std::uint64_t candidate_bytes);
std::uint64_t zip_inflight_byte_budget();
std::optional<std::int64_t> test_epoch_override();
// PELKXL_DEFLATE_LEVEL, read once per process.
std::optional<int> deflate_level();
// The level every deflated entry uses.
inline int effective_deflate_level() { return deflate_level().value_or(1); }
// The processor count (1 when unknown).
std::size_t processor_count();

}  // namespace pelkxl_writer::zip
