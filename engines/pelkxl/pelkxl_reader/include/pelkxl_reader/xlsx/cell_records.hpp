#pragma once
// The open cell of the streaming worksheet parser: started at a `c` start
// tag, filled with formula attributes, value, formula and inline texts,
// inline rich and phonetic runs, and finished into a `models::Cell`.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::cell_records {

using models::ReaderError;

enum class TextTarget : std::uint8_t { Value = 0, Formula = 1, Inline = 2 };

inline constexpr std::size_t kNumberFastPathBytes = 64;

struct PendingCell {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::string reference;
    models::ValueType type = models::ValueType::Number;
    std::optional<std::uint32_t> style;
    std::optional<std::uint32_t> value_metadata;
    std::optional<std::uint32_t> cell_metadata;
    std::string value_text;
    std::string formula_text;
    std::string inline_text;
    // A number value that came in one piece, with its raw bytes.
    std::optional<double> pending_number;
    std::array<char, kNumberFastPathBytes> pending_raw{};
    std::uint8_t pending_raw_size = 0;
    bool value_seen = false;   // set by the parser at `v`
    bool inline_seen = false;  // set by the parser at `is`
    // `f` attributes.
    std::optional<std::string> formula_type;
    std::optional<std::string> shared_index;
    std::optional<std::string> formula_range;
    std::optional<std::string> input1;
    std::optional<std::string> input2;
    bool calculate = false;
    bool two_dimensional = false;
    bool row_input = false;
    bool input1_deleted = false;
    bool input2_deleted = false;
    std::optional<std::string> typed_formula;
    std::optional<std::string> stored_formula;
    // Inline rich text.
    std::vector<models::RichTextRun> runs;
    bool runs_mode = false;
    std::optional<models::RichTextRun> open_run;
    std::optional<models::RunFontInfo> pending_properties;
    std::size_t text_start = 0;  // offset in inline_text of the `t` being read
    // Inline phonetics.
    std::optional<std::vector<models::PhoneticRunInfo>> phonetic_runs;
    std::optional<models::PhoneticProperties> phonetic_properties;
};

// Replaces `cell` by a fresh open cell at (row, column) from the `c` tag.
void begin_cell(PendingCell& cell, const base::xml_pull::Event& tag, std::uint32_t row, std::uint32_t column);
void read_formula_attributes(PendingCell& cell, const base::xml_pull::Event& tag);
void append_cell_text(PendingCell& cell, TextTarget target, std::string_view text);
std::optional<models::CellPhoneticsInfo> cell_phonetic(const PendingCell& cell, const models::SharedStrings& strings);
// Consumes the open cell.
std::expected<models::Cell, ReaderError> finish_cell(PendingCell& cell, const models::SharedStrings& strings);

// Inline rich text and phonetic runs of an inline-string cell.
void begin_rich_run(PendingCell& cell);
void reset_run_properties(PendingCell& cell);
void apply_run_color(PendingCell& cell, const base::xml_pull::Event& tag);
void close_run_properties(PendingCell& cell);
// At a `t` start tag: where its text begins in the inline text.
inline void open_run_text(PendingCell& cell) { cell.text_start = cell.inline_text.size(); }
void close_run_text(PendingCell& cell);
void finish_rich_run(PendingCell& cell);
void begin_phonetic_run(PendingCell& cell, const base::xml_pull::Event& tag);
void append_phonetic_text(PendingCell& cell, std::string_view text);
void read_cell_phonetic_properties(PendingCell& cell, const base::xml_pull::Event& tag);

}  // namespace pelkxl_reader::xlsx::cell_records
