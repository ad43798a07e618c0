#pragma once
// The text body of a drawing shape (text boxes and shapes with text) and the
// checks that tell a renderer which of its features it cannot draw.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pelkxl_writer::model::drawing {

// A picture embedded in a shape: the file bytes and their extension.
struct DrawingFillImage {
    std::vector<std::uint8_t> bytes{};
    std::string extension{};
    bool operator==(const DrawingFillImage&) const = default;
};

// "val N" with N a decimal signed 64-bit integer (optional sign), the two
// pieces separated by Unicode white space; nothing for any other text.
std::optional<std::int64_t> parse_guide_value(std::string_view formula);

// One prstTxWarp: the preset name and its adjust guides (name, formula) in
// document order.
struct DrawingTextWarp {
    std::string preset{};
    std::vector<std::pair<std::string, std::string>> adjust_guides{};

    // The value of the first guide named `name`.
    std::optional<std::int64_t> adjust(std::string_view name) const;
    // Whether the text stays on straight lines.
    bool draws_straight() const;
    // The first reason the warp cannot be drawn.
    std::optional<std::string_view> unrendered_feature() const;
    bool operator==(const DrawingTextWarp&) const = default;
};

enum class DrawingTextWrap : std::uint8_t { None, Square };

struct DrawingTextField {
    std::string id{};  // braced GUID
    std::optional<std::string> type{};
    bool operator==(const DrawingTextField&) const = default;
};

struct DrawingTextUnderlineLine {
    std::optional<std::int64_t> width{};
    std::optional<std::string> color{};
    bool operator==(const DrawingTextUnderlineLine&) const = default;
};

// One run, or a set of default or end-of-paragraph run properties.
struct DrawingTextRun {
    std::string text{};
    std::optional<std::string> latin_typeface{};
    std::optional<std::string> east_asian_typeface{};
    std::optional<std::string> complex_script_typeface{};
    std::optional<std::string> symbol_typeface{};
    std::optional<std::string> color{};
    std::optional<std::string> caps{};
    std::optional<std::string> underline{};
    std::optional<std::string> strike{};
    std::optional<std::string> highlight{};
    std::optional<std::string> underline_fill{};
    std::optional<std::string> language{};
    std::optional<DrawingTextField> field{};
    std::optional<DrawingTextUnderlineLine> underline_line{};
    std::optional<std::int32_t> size{};
    std::optional<std::uint32_t> kerning{};
    std::optional<std::int32_t> baseline{};
    std::optional<bool> bold{};
    std::optional<bool> italic{};
    bool operator==(const DrawingTextRun&) const = default;
};

struct DrawingTextTabStop {
    std::optional<std::int64_t> position{};
    std::optional<std::string> alignment{};
    bool operator==(const DrawingTextTabStop&) const = default;
};

struct DrawingTextBulletNone {
    bool operator==(const DrawingTextBulletNone&) const = default;
};
struct DrawingTextBulletCharacter {
    std::string character{};
    bool operator==(const DrawingTextBulletCharacter&) const = default;
};
struct DrawingTextBulletAutoNumber {
    std::string scheme{};
    std::optional<std::uint32_t> start{};
    bool operator==(const DrawingTextBulletAutoNumber&) const = default;
};
// A picture bullet: its image until it is bound, then its relationship id.
struct DrawingTextBulletPicture {
    std::optional<DrawingFillImage> image{};
    std::optional<std::string> relationship_id{};
    bool operator==(const DrawingTextBulletPicture&) const = default;
};
using DrawingTextBulletKind = std::variant<DrawingTextBulletNone, DrawingTextBulletCharacter,
                                           DrawingTextBulletAutoNumber, DrawingTextBulletPicture>;

struct DrawingTextBulletStyle {
    std::optional<std::string> color{};  // six-digit RGB
    bool color_follows_text = false;
    std::optional<std::uint32_t> size_percent{};
    std::optional<std::uint32_t> size_points{};
    bool size_follows_text = false;
    std::optional<std::string> typeface{};
    bool typeface_follows_text = false;
    bool operator==(const DrawingTextBulletStyle&) const = default;
};

struct DrawingTextBullet {
    DrawingTextBulletKind kind{};
    DrawingTextBulletStyle style{};
    bool operator==(const DrawingTextBullet&) const = default;
};

enum class DrawingTextSpacingUnit : std::uint8_t { Points, Percent };
struct DrawingTextSpacing {
    DrawingTextSpacingUnit unit = DrawingTextSpacingUnit::Points;
    std::uint32_t value = 0;
    bool operator==(const DrawingTextSpacing&) const = default;
};

struct DrawingTextParagraph {
    std::optional<std::int64_t> indent{};
    std::optional<std::int64_t> left_margin{};
    std::optional<std::int64_t> right_margin{};
    std::optional<std::int64_t> default_tab_size{};
    std::vector<DrawingTextRun> runs{};
    std::vector<DrawingTextTabStop> tab_stops{};
    std::optional<DrawingTextRun> default_run{};
    std::optional<DrawingTextRun> end_paragraph_run{};
    std::optional<std::string> alignment{};
    std::optional<std::string> font_alignment{};
    std::optional<DrawingTextBullet> bullet{};
    std::optional<DrawingTextSpacing> line_spacing{};
    std::optional<DrawingTextSpacing> space_before{};
    std::optional<DrawingTextSpacing> space_after{};
    std::optional<std::uint8_t> level{};
    std::optional<bool> right_to_left{};
    bool operator==(const DrawingTextParagraph&) const = default;
};

// One lstStyle level (1 to 9): paragraph properties and default run only.
struct DrawingTextListLevel {
    std::uint8_t level = 1;
    DrawingTextParagraph paragraph{};
    bool operator==(const DrawingTextListLevel&) const = default;
};

struct DrawingTextBody {
    std::optional<std::int64_t> left_inset{};
    std::optional<std::int64_t> top_inset{};
    std::optional<std::int64_t> right_inset{};
    std::optional<std::int64_t> bottom_inset{};
    std::optional<std::string> anchor{};
    std::optional<bool> anchor_center{};
    std::optional<std::string> vertical{};
    std::optional<DrawingTextWrap> wrap{};
    std::optional<std::string> autofit{};
    std::optional<std::string> horizontal_overflow{};
    std::optional<std::string> vertical_overflow{};
    std::optional<DrawingTextWarp> warp{};
    std::optional<std::uint32_t> font_scale{};
    std::optional<std::uint32_t> line_space_reduction{};
    std::vector<DrawingTextListLevel> list_style_levels{};
    std::vector<DrawingTextParagraph> paragraphs{};

    // The first reason the body's text cannot be drawn.
    std::optional<std::string_view> unrendered_feature() const;
    bool operator==(const DrawingTextBody&) const = default;
};

// One of the preset geometries the renderer can draw besides its basic ones.
bool is_supported_shape_preset(std::string_view preset);

}  // namespace pelkxl_writer::model::drawing
