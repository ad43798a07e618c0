#include "pelkxl_core/workbook.hpp"

#include <algorithm>
#include <type_traits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/wire.hpp"
#include "sheet_grid.hpp"

namespace base::wire {
template <>
struct Names<pelkxl_core::workbook::SourceFormat> {
    static constexpr std::array<std::string_view, 5> list{"Xlsx", "Xls", "Xlsb", "Ods", "Csv"};
};
}  // namespace base::wire

namespace pelkxl_core::workbook {

std::string_view format_name(SourceFormat f) { return base::wire::name(f); }

std::optional<std::string_view> path_extension(std::string_view path) {
    // Last normal component: trailing separators and "." components do not count.
    while (true) {
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        if (path == "." || path == "/") return std::nullopt;
        if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
            path.remove_suffix(2);
            if (path.empty()) return std::nullopt;
            continue;
        }
        break;
    }
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::expected<SourceFormat, error::Error> from_extension(std::string_view path) {
    auto ext = path_extension(path);
    if (!ext || !base::utf8::valid(*ext)) {
        return std::unexpected(error::Error::format("cannot detect format: file has no extension"));
    }
    const std::string lower = base::ascii::to_lower(*ext);
    struct Entry {
        std::string_view ext;
        SourceFormat format;
    };
    static constexpr Entry kTable[] = {
        {"xlsx", SourceFormat::Xlsx}, {"xlsm", SourceFormat::Xlsx}, {"xlam", SourceFormat::Xlsx},
        {"xls", SourceFormat::Xls},   {"xla", SourceFormat::Xls},   {"xlsb", SourceFormat::Xlsb},
        {"ods", SourceFormat::Ods},   {"csv", SourceFormat::Csv},   {"tsv", SourceFormat::Csv},
        {"txt", SourceFormat::Csv},
    };
    for (const auto& e : kTable) {
        if (e.ext == lower) return e.format;
    }
    return std::unexpected(error::Error::format("unsupported file extension: ." + lower +
                                                " (supported: xlsx, xlsm, xlam, xls, xla, xlsb, ods, csv, tsv, txt)"));
}

std::string debug_text(const base::SharedBytes& bytes) {
    return "SharedBytes(" + std::to_string(bytes ? bytes->size() : 0) + ")";
}

namespace {

template <class T>
struct is_book_pointer : std::false_type {};
template <pelkxl_reader::Book B>
struct is_book_pointer<std::unique_ptr<B>> : std::true_type {};

// Calls `on_book` with the opened reader book behind `backend` (none when its
// pointer is empty) or `on_csv` with a delimited-text sheet.
template <class R, class OnBook, class OnCsv>
R with_backend(const WorkbookBackend& backend, OnBook&& on_book, OnCsv&& on_csv) {
    return std::visit(
        [&](const auto& b) -> R {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, CsvBackend>) {
                return on_csv(b);
            } else {
                static_assert(is_book_pointer<T>::value);
                return on_book(b.get());
            }
        },
        backend);
}

// The book's 1904 flag; books without one use the 1900 system.
template <class B>
bool date1904_of(const B& book) {
    if constexpr (requires { book.date1904; }) {
        return book.date1904;
    } else {
        return false;
    }
}

}  // namespace

Workbook Workbook::from_backend(WorkbookBackend backend, std::string path, SourceFormat format,
                                std::optional<base::SharedBytes> source_bytes) {
    std::vector<std::string> names;
    with_backend<void>(
        backend,
        [&names](const auto* book) {
            if (!book) return;
            for (const auto& s : book->sheets) names.push_back(s.name);
        },
        [&names](const CsvBackend& csv) { names.push_back(csv.name); });
    Workbook wb;
    wb.sheet_names = std::move(names);
    wb.path = std::move(path);
    wb.source_bytes = std::move(source_bytes);
    wb.backend = std::move(backend);
    wb.format = format;
    return wb;
}

std::expected<sheet::Sheet, error::Error> Workbook::sheet(std::string_view name) const {
    using Result = std::expected<sheet::Sheet, error::Error>;
    auto not_found = [&] { return Result(std::unexpected(error::Error::sheet_not_found(std::string(name)))); };
    if (std::find(sheet_names.begin(), sheet_names.end(), name) == sheet_names.end()) return not_found();
    return with_backend<Result>(
        backend,
        [&](const auto* book) -> Result {
            if (!book) return not_found();
            auto ws = book->worksheet(name);
            if (!ws) {
                return std::unexpected(
                    error::Error::xlsx("read range for " + error::quoted(name) + ": " + ws.error().to_string()));
            }
            using B = std::remove_cvref_t<decltype(*book)>;
            // Sheets of binary workbooks do not carry the reader flag.
            const bool reader_flag = !std::is_same_v<B, pelkxl_reader::xlsb::NativeXlsbBook>;
            return sheet::from_worksheet(
                name, std::move(*ws), [book](std::uint32_t style) { return book->number_format_for_style_id(style); },
                date1904_of(*book), reader_flag);
        },
        [&](const CsvBackend& csv) -> Result {
            if (csv.name != name) return not_found();
            sheet::Sheet s;
            s.name = csv.name;
            s.rows = csv.rows;
            return s;
        });
}

}  // namespace pelkxl_core::workbook
