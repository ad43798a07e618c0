#pragma once
// Pieces of the cell writer: plain inline-string cells and the phonetic runs
// of rich inline strings, appended to the part being built.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_writer/refs.hpp"

namespace pelkxl_writer::cell_text {

struct PhoneticRun {
    std::optional<std::string> text{};
    std::optional<std::uint32_t> sb{};
    std::optional<std::uint32_t> eb{};
    bool operator==(const PhoneticRun&) const = default;
};

struct PhoneticProperties {
    std::optional<std::uint32_t> font_id{};
    std::optional<std::string> type{};
    std::optional<std::string> alignment{};
    bool operator==(const PhoneticProperties&) const = default;
};

struct Phonetic {
    std::vector<PhoneticRun> runs{};
    std::optional<PhoneticProperties> properties{};
    bool operator==(const Phonetic&) const = default;
};

// Whether the first or the last character is Unicode white space (the
// texts that need xml:space="preserve").
bool edge_space(std::string_view s);

// One complete <c t="inlineStr"> element; xml:space="preserve" when the text
// starts or ends with Unicode white space.
void write_inline_string_cell(std::string& out, refs::A1Ref cell, std::optional<std::uint32_t> style,
                              std::string_view text);

// The <rPh> runs and the optional <phoneticPr> of a rich inline string.
void write_phonetic_runs(std::string& out, const Phonetic& phonetic);

}  // namespace pelkxl_writer::cell_text
