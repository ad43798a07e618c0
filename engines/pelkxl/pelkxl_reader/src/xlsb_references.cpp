#include "pelkxl_reader/xlsb.hpp"

namespace pelkxl_reader::xlsb {

std::optional<std::string> sheet_name_of_reference(std::string_view reference) {
    const std::size_t bang = reference.find('!');
    if (bang == std::string_view::npos) return std::nullopt;
    std::string_view sheet = reference.substr(0, bang);
    if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') sheet = sheet.substr(1, sheet.size() - 2);
    std::string out;
    out.reserve(sheet.size());
    for (std::size_t i = 0; i < sheet.size(); ++i) {
        out += sheet[i];
        if (sheet[i] == '\'' && i + 1 < sheet.size() && sheet[i + 1] == '\'') ++i;
    }
    return out;
}

}  // namespace pelkxl_reader::xlsb
