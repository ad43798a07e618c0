#include "pelkxl_core/csv_reader.hpp"

#include "base/utf8.hpp"
#include "pelkxl_core/workbook.hpp"

namespace pelkxl_core::csv_reader {

char delimiter_for_path(std::string_view path) {
    auto ext = workbook::path_extension(path);
    if (!ext || ext->size() != 3 || !base::utf8::valid(*ext)) return ',';
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower((*ext)[0]) == 't' && lower((*ext)[1]) == 's' && lower((*ext)[2]) == 'v') return '\t';
    return ',';
}

}  // namespace pelkxl_core::csv_reader
