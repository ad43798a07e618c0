#include "pelkxl_core/csv_reader.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "pelkxl_core/workbook.hpp"

namespace pelkxl_core::csv_reader {

char delimiter_for_path(std::string_view path) {
    auto ext = workbook::path_extension(path);
    if (!ext || ext->size() != 3 || !base::utf8::valid(*ext)) return ',';
    if (base::ascii::equals_ignore_case(*ext, "tsv")) return '\t';
    return ',';
}

}  // namespace pelkxl_core::csv_reader
