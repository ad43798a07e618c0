#include "pelkxl_reader/xlsx/references.hpp"

#include <string>

#include "base/ascii.hpp"
#include "pelkxl_formula/reference.hpp"
#include "pelkxl_reader/xlsx/part_names.hpp"

namespace pelkxl_reader::xlsx::references {

namespace xml = base::xml_pull;

namespace {

struct Corner {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// "$"? letters "$"? digits, the column and the row fitting 32 bits, row not 0.
std::optional<Corner> parse_corner(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') ++i;
    const std::size_t letters_start = i;
    while (i < text.size() && base::ascii::is_alpha(text[i])) ++i;
    if (i == letters_start) return std::nullopt;
    auto column = pelkxl_formula::reference::col_letters_to_num(text.substr(letters_start, i - letters_start));
    if (!column) return std::nullopt;
    if (i < text.size() && text[i] == '$') ++i;
    if (i == text.size()) return std::nullopt;
    std::uint64_t row = 0;
    for (; i < text.size(); ++i) {
        if (!base::ascii::is_digit(text[i])) return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (row > 0xFFFFFFFFull) return std::nullopt;
    }
    if (row == 0) return std::nullopt;
    return Corner{static_cast<std::uint32_t>(row), *column};
}

bool all_letters(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!base::ascii::is_alpha(c)) return false;
    }
    return true;
}

// The normalised value of the first well-formed attribute called `name`;
// none when there is no such attribute.
std::expected<std::optional<std::string>, ReaderError> find_attribute(const xml::Event& tag, std::string_view name,
                                                                      std::string_view what) {
    auto attrs = tag.attributes(false);
    std::expected<xml::Attribute, xml::Error> a;
    while (attrs.next(a)) {
        if (!a || a->name != name) continue;
        auto value = a->value();
        if (!value) return std::unexpected(ReaderError::xml(std::string(what) + ": " + value.error().message));
        return std::optional<std::string>(std::move(*value));
    }
    return std::optional<std::string>();
}

}  // namespace

std::expected<void, ReaderError> check_coordinate(std::uint32_t row, std::uint32_t column) {
    if (row > kMaxRow || column > kMaxColumn)
        return std::unexpected(ReaderError::invalid("worksheet coordinate " + part_names::a1_coordinate(row, column) +
                                                    " exceeds Excel limits of 1048576 rows and 16384 columns"));
    return {};
}

std::expected<CellReference, ReaderError> cell_reference_attribute(const xml::Event& tag,
                                                                   std::optional<std::uint32_t> enclosing_row) {
    auto found = find_attribute(tag, "r", "worksheet cell reference");
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return CellReference{};
    const std::string& text = **found;

    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
    if (all_letters(rest)) {
        if (auto column = pelkxl_formula::reference::col_letters_to_num(rest)) {
            if (*column > kMaxColumn)
                return std::unexpected(ReaderError::invalid("worksheet cell reference " + text +
                                                            " exceeds Excel column limit of 16384"));
            return CellReference{CellReference::Kind::ColumnOnly, 0, *column};
        }
    }
    auto corner = parse_corner(text);
    if (!corner) return std::unexpected(ReaderError::invalid("invalid worksheet cell reference " + text));
    if (auto checked = check_coordinate(corner->row, corner->column); !checked)
        return std::unexpected(std::move(checked.error()));
    if (enclosing_row && *enclosing_row != corner->row)
        return std::unexpected(ReaderError::invalid("worksheet cell reference " + text +
                                                    " disagrees with enclosing row " + std::to_string(*enclosing_row)));
    return CellReference{CellReference::Kind::RowAndColumn, corner->row, corner->column};
}

std::expected<std::optional<CellRange>, ReaderError> range_reference_attribute(const xml::Event& tag) {
    auto found = find_attribute(tag, "ref", "worksheet range reference");
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::optional<CellRange>();
    const std::string_view text = **found;

    std::string_view first_text = text;
    std::string_view second_text = text;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        first_text = text.substr(0, colon);
        second_text = text.substr(colon + 1);
        if (const auto next = second_text.find(':'); next != std::string_view::npos)
            second_text = second_text.substr(0, next);
    }
    const auto first = parse_corner(first_text);
    const auto second = parse_corner(second_text);
    if (!first || !second) return std::optional<CellRange>();
    if (auto checked = check_coordinate(first->row, first->column); !checked)
        return std::unexpected(std::move(checked.error()));
    if (auto checked = check_coordinate(second->row, second->column); !checked)
        return std::unexpected(std::move(checked.error()));
    return std::optional<CellRange>(CellRange{std::min(first->row, second->row), std::min(first->column, second->column),
                                              std::max(first->row, second->row),
                                              std::max(first->column, second->column)});
}

}  // namespace pelkxl_reader::xlsx::references
