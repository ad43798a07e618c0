#include "pelkxl_core/workbook.hpp"

#include "base/utf8.hpp"

namespace pelkxl_core::workbook {

std::string_view format_name(SourceFormat f) {
    switch (f) {
        case SourceFormat::Xlsx: return "Xlsx";
        case SourceFormat::Xls: return "Xls";
        case SourceFormat::Xlsb: return "Xlsb";
        case SourceFormat::Ods: return "Ods";
        case SourceFormat::Csv: return "Csv";
    }
    return "Xlsx";
}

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
    std::string lower(*ext);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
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

std::string SharedBytes::debug_text() const { return "SharedBytes(" + std::to_string(size()) + ")"; }

Workbook Workbook::from_backend(WorkbookBackend backend, std::string path, SourceFormat format,
                                std::optional<SharedBytes> source_bytes) {
    std::vector<std::string> names;
    std::visit(
        [&names](const auto& b) {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, CsvBackend>) {
                names.push_back(b.name);
            } else if (b) {
                for (const auto& s : b->sheets) names.push_back(s.name);
            }
        },
        backend);
    Workbook wb;
    wb.sheet_names = std::move(names);
    wb.path = std::move(path);
    wb.source_bytes = std::move(source_bytes);
    wb.backend = std::move(backend);
    wb.format = format;
    return wb;
}

}  // namespace pelkxl_core::workbook
