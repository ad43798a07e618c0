#pragma once
// The workbook's cell formatting records, interned first come, first served:
// an equal record gives its existing index, a new one the next list index.
// The list index is the id the styles part writes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelkxl_writer/model/format/borders.hpp"
#include "pelkxl_writer/model/format/fills.hpp"
#include "pelkxl_writer/model/format/fonts.hpp"

namespace pelkxl_writer::model::format::cell_styles {

using borders::BorderSpec;
using fills::FillSpec;
using fonts::FontSpec;

struct AlignmentSpec {
    std::optional<std::string> horizontal{};
    std::optional<std::string> vertical{};
    std::uint32_t indent = 0;           // 0 = unset
    std::int32_t relative_indent = 0;   // 0 = unset
    std::uint32_t text_rotation = 0;    // 0 = unset
    bool wrap_text = false;
    bool justify_last_line = false;
    bool shrink_to_fit = false;
    std::uint8_t reading_order = 0;  // 1 or 2; 0 = unset
    bool operator==(const AlignmentSpec&) const = default;
};

struct ProtectionSpec {
    bool locked = false;
    bool hidden = false;
    bool operator==(const ProtectionSpec&) const = default;
};

// The producer's explicit values, each absent, false or true.
struct XfFlags {
    std::optional<bool> quote_prefix{};
    std::optional<bool> pivot_button{};
    std::optional<bool> apply_number_format{};
    std::optional<bool> apply_font{};
    std::optional<bool> apply_fill{};
    std::optional<bool> apply_border{};
    std::optional<bool> apply_alignment{};
    std::optional<bool> apply_protection{};
    bool operator==(const XfFlags&) const = default;
};

// A full cell format, or a patch over one.
struct FormatSpec {
    std::optional<FontSpec> font{};
    std::optional<FillSpec> fill{};
    std::optional<BorderSpec> border{};
    std::optional<std::string> number_format{};  // format code
    std::optional<AlignmentSpec> alignment{};
    XfFlags flags{};
    std::optional<ProtectionSpec> protection{};
    bool operator==(const FormatSpec&) const = default;
};

// One cell format as written. The apply_* members are the effective flags:
// the explicit flag when given, else whether the component is carried.
struct XfRecord {
    std::uint32_t font_id = 0;
    std::uint32_t fill_id = 0;
    std::uint32_t border_id = 0;
    std::uint32_t num_fmt_id = 0;
    std::uint32_t xf_id = 0;  // parent style (index into cellStyleXfs)
    std::optional<AlignmentSpec> alignment{};
    std::optional<ProtectionSpec> protection{};
    bool apply_font = false;
    bool apply_fill = false;
    bool apply_border = false;
    bool apply_number_format = false;
    bool apply_alignment = false;
    bool apply_protection = false;
    XfFlags flags{};
    bool operator==(const XfRecord&) const = default;
};

struct DxfRecord {
    std::optional<FontSpec> font{};
    std::optional<FillSpec> fill{};
    std::optional<BorderSpec> border{};
    std::optional<AlignmentSpec> alignment{};
    std::optional<std::string> number_format{};
    std::optional<ProtectionSpec> protection{};
    bool operator==(const DxfRecord&) const = default;
};

// A cellStyles entry after the fixed "Normal".
struct NamedCellStyle {
    std::string name{};
    XfRecord xf{};  // written into cellStyleXfs
    std::optional<std::uint32_t> builtin_id{};
    std::optional<std::uint32_t> outline_level{};
    bool hidden = false;
    bool custom_builtin = false;
    bool operator==(const NamedCellStyle&) const = default;
};

struct TableStyleElementSpec {
    std::string type{};
    std::optional<std::uint32_t> size{};
    std::optional<std::uint32_t> dxf_id{};
    bool operator==(const TableStyleElementSpec&) const = default;
};

struct TableStyleSpec {
    std::string name{};
    std::vector<TableStyleElementSpec> elements{};
    std::optional<bool> table{};
    std::optional<bool> pivot{};
    bool operator==(const TableStyleSpec&) const = default;
};

struct TableStyleSet {
    std::vector<TableStyleSpec> styles{};
    std::optional<std::string> default_table_style{};
    std::optional<std::string> default_pivot_style{};
    bool operator==(const TableStyleSet&) const = default;
};

// Hashes that agree with the structural equality of the records.
std::size_t hash_value(const FontSpec& v);
std::size_t hash_value(const FillSpec& v);
std::size_t hash_value(const BorderSpec& v);
std::size_t hash_value(const XfRecord& v);
std::size_t hash_value(const DxfRecord& v);

namespace detail {

// Open-addressing table from a record's hash to its index in the list that
// holds it; the list is the one copy of each record.
class InternTable {
public:
    // The index whose record `same(index)` accepts among those of this hash.
    template <class Same>
    std::optional<std::uint32_t> find(std::uint64_t hash, Same&& same) const {
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.index == 0) return std::nullopt;
            if (s.hash == static_cast<std::uint32_t>(hash) && same(s.index - 1)) return s.index - 1;
        }
    }
    void insert(std::uint64_t hash, std::uint32_t index);

private:
    struct Slot {
        std::uint32_t hash = 0;   // low bits of the record's hash
        std::uint32_t index = 0;  // list index + 1; 0 = free
    };
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// A cell format packed into 32 bytes (one cache line holds it whole): the
// ids, the flags as bits, the alignment's small integers and its usual
// words as codes. Two exact keys are equal exactly when their records are;
// a record that does not fit gives an inexact key and is compared whole.
struct alignas(32) XfKey {
    std::uint32_t ids[5] = {};  // font, fill, border, number format, parent
    std::uint32_t bits = 0;
    std::uint8_t indent = 0;
    std::uint8_t relative_indent = 0;
    std::uint8_t text_rotation = 0;
    std::uint8_t reading_order = 0;
    std::uint8_t horizontal = 0;  // word code; 0 = absent
    std::uint8_t vertical = 0;
    std::uint8_t exact = 0;
    std::uint8_t unused = 0;
};
static_assert(sizeof(XfKey) == 32);

XfKey xf_key(const XfRecord& xf);

}  // namespace detail

struct CodeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct CustomNumFmt {
    std::uint32_t id = 0;
    std::string code{};
    bool operator==(const CustomNumFmt&) const = default;
};

class StylesBuilder {
public:
    // Default content: font 0 Calibri 11; fills "none" and "gray125"; one
    // empty border; cell format 0 with every id 0.
    StylesBuilder();

    std::uint32_t intern_font(const FontSpec& font);
    std::uint32_t intern_fill(const FillSpec& fill);
    std::uint32_t intern_border(const BorderSpec& border);
    // Built-in codes give their id and are not recorded; custom codes get ids
    // from 164 up in first-use order.
    std::uint32_t intern_num_fmt(std::string_view code);
    std::uint32_t intern_dxf(const DxfRecord& dxf);
    // A record taken by value is moved in when new; an equal one costs no copy.
    std::uint32_t intern_xf(XfRecord&& xf);
    std::uint32_t intern_xf(const XfRecord& xf);
    // Interns the format's components (font, fill, border, number format, in
    // that order) and builds the cell format that refers to them.
    XfRecord xf_from_format(const FormatSpec& format, std::uint32_t xf_id);
    std::uint32_t intern_format_with_xf_id(const FormatSpec& format, std::uint32_t xf_id);
    // The patch applied over cell format `base` (or over the default start
    // record when absent or out of range).
    std::uint32_t intern_format_patch(std::optional<std::uint32_t> base, const FormatSpec& patch);

    const std::vector<FontSpec>& fonts() const { return fonts_; }
    const std::vector<FillSpec>& fills() const { return fills_; }
    const std::vector<BorderSpec>& borders() const { return borders_; }
    const std::vector<CustomNumFmt>& num_fmts() const { return num_fmts_; }
    const std::vector<XfRecord>& cell_xfs() const { return cell_xfs_; }
    const std::vector<DxfRecord>& dxfs() const { return dxfs_; }

    // Filled by the workbook's producer, never by the builder.
    std::vector<NamedCellStyle> named_styles{};
    std::optional<TableStyleSet> table_styles{};

private:
    std::vector<FontSpec> fonts_{};
    std::vector<FillSpec> fills_{};
    std::vector<BorderSpec> borders_{};
    std::vector<CustomNumFmt> num_fmts_{};
    std::vector<XfRecord> cell_xfs_{};
    std::vector<detail::XfKey> xf_keys_{};  // beside cell_xfs_, index for index
    std::vector<DxfRecord> dxfs_{};
    detail::InternTable font_map_;
    detail::InternTable fill_map_;
    detail::InternTable border_map_;
    std::unordered_map<std::string, std::uint32_t, CodeHash, std::equal_to<>> num_fmt_map_;
    detail::InternTable xf_map_;
    detail::InternTable dxf_map_;
    std::uint32_t next_num_fmt_id_ = 164;
};

}  // namespace pelkxl_writer::model::format::cell_styles
