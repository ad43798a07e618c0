#include "pelkxl_reader/xlsx/part_names.hpp"

#include <cstring>
#include <vector>

#include "pelkxl_formula/reference.hpp"
#include "pelkxl_package/path.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_reader::xlsx::part_names {

std::string normalize_part_path(std::string_view path) {
    std::vector<std::string_view> kept;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view segment = path.substr(at, slash - at);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        at = slash + 1;
    }
    std::string out;
    for (std::string_view s : kept) {
        if (!out.empty()) out += '/';
        out.append(s);
    }
    return out;
}

std::string rels_part_name(std::string_view path) {
    const std::string normalised = normalize_part_path(path);
    if (auto rels = pelkxl_rels::rels_path_for(normalised)) return std::move(*rels);
    return "_rels/" + normalised + ".rels";
}

std::string part_folder(std::string_view path) {
    std::string normalised = normalize_part_path(path);
    const std::size_t slash = normalised.rfind('/');
    if (slash == std::string::npos) return {};
    normalised.resize(slash + 1);
    return normalised;
}

std::string resolve_relationship_target(std::string_view base_folder, std::string_view target) {
    return pelkxl_package::path::join_and_normalize(base_folder, target);
}

std::string a1_coordinate(std::uint32_t row, std::uint32_t column) {
    std::string out = pelkxl_formula::reference::col_letter(column);
    out += std::to_string(row);
    return out;
}

std::string normalize_newlines(std::string text) {
    char* const data = text.data();
    const std::size_t n = text.size();
    const void* first = std::memchr(data, '\r', n);
    if (first == nullptr) return text;
    std::size_t read = static_cast<const char*>(first) - data;
    std::size_t write = read;
    while (read < n) {
        // data[read] is a carriage return.
        data[write++] = '\n';
        read += (read + 1 < n && data[read + 1] == '\n') ? 2 : 1;
        const void* next = std::memchr(data + read, '\r', n - read);
        const std::size_t stop = next ? static_cast<std::size_t>(static_cast<const char*>(next) - data) : n;
        std::memmove(data + write, data + read, stop - read);
        write += stop - read;
        read = stop;
    }
    text.resize(write);
    return text;
}

}  // namespace pelkxl_reader::xlsx::part_names
