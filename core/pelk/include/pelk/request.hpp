#pragma once
// The request document: one JSON object naming a verb, its inputs, an output
// directory, the verb's options and the optional determinism settings,
// limits, durability and report and receipt paths.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/wire.hpp"
#include "pelk/usage_error.hpp"
#include "pelkdocx_render/comments.hpp"
#include "pelkrender_contract/request.hpp"

namespace pelk::request {

using pelkrender_contract::request::Format;

// The engine verbs come first, then the agent verbs.
enum class Verb : std::uint8_t { Render, Recalc, Convert, Edit, CreateDocument, Extract, Rasterize, Observe, Transact, Diff };

constexpr bool is_agent_verb(Verb v) { return v >= Verb::Observe; }

enum class Durability : std::uint8_t { Synced, None };
enum class EditingLanguage : std::uint8_t { DoubleByte, SingleByte };
enum class ExtractKind : std::uint8_t { Text, Structure, Markdown, Chunks, Barcodes };

// The eight render choices of word-processing inputs.
enum class DmlRenderingMode : std::uint8_t { DrawingMl, Vml };
enum class DmlEffectsRenderingMode : std::uint8_t { None, Simplified, Fine };
enum class Dml3dEffectsRenderingMode : std::uint8_t { Basic, Advanced };
enum class MetafileRenderingMode : std::uint8_t { Vector, VectorWithRasterFallback, Raster };
enum class EmfPlusDualRenderingMode : std::uint8_t { EmfPlusWithFallback, EmfPlus, Emf };
enum class InkRenderingMode : std::uint8_t { InkMl, FallbackPicture };
enum class SvgTextOutputMode : std::uint8_t { PlacedGlyphs, Text, Paths };
enum class NumeralFormat : std::uint8_t { European, ArabicIndic, EasternArabicIndic, Context };

struct DocxRenderModes {
    std::optional<DmlRenderingMode> dml_rendering_mode;
    std::optional<DmlEffectsRenderingMode> dml_effects_rendering_mode;
    std::optional<Dml3dEffectsRenderingMode> dml_3d_effects_rendering_mode;
    std::optional<MetafileRenderingMode> metafile_rendering_mode;
    std::optional<EmfPlusDualRenderingMode> emf_plus_dual_rendering_mode;
    std::optional<InkRenderingMode> ink_rendering_mode;
    std::optional<SvgTextOutputMode> svg_text_output_mode;
    std::optional<NumeralFormat> numeral_format;
    // Equal member by member; an absent member equals only an absent one.
    friend bool operator==(const DocxRenderModes&, const DocxRenderModes&) = default;
};

enum class EditScope : std::uint8_t { Body, AllText, BodyHeaders, Slides, SlidesNotes };
enum class Occurrence : std::uint8_t { All, First };
enum class EmbeddedUnsupported : std::uint8_t { Refuse };

struct ReplaceText {
    std::string find;
    std::string replace;
    std::optional<EditScope> scope;
    std::optional<Occurrence> occurrence;
    std::optional<bool> revisions;
    std::optional<bool> embedded;
    std::optional<EmbeddedUnsupported> embedded_unsupported;
    std::optional<bool> whole_word;
    std::optional<bool> match_case;
    friend bool operator==(const ReplaceText&, const ReplaceText&) = default;
};

struct Fragment {
    std::string path;
    std::optional<std::string> sha256;
    friend bool operator==(const Fragment&, const Fragment&) = default;
};

struct ReplaceBookmarkContent {
    std::string name;
    std::optional<std::string> text;  // exactly one of text and fragment
    std::optional<Fragment> fragment;
    friend bool operator==(const ReplaceBookmarkContent&, const ReplaceBookmarkContent&) = default;
};

struct RemoveBookmarkContent {
    std::string name;
    std::optional<bool> remove_bookmark;
    friend bool operator==(const RemoveBookmarkContent&, const RemoveBookmarkContent&) = default;
};

using EditOp = std::variant<ReplaceText, ReplaceBookmarkContent, RemoveBookmarkContent>;

// One entry of options.edits, chosen by its `op`.
struct Edit {
    EditOp op;
    static std::expected<Edit, UsageError> from_json(const nlohmann::json& value);
    friend bool operator==(const Edit&, const Edit&) = default;
};

struct PageRange {
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> last;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};

struct Iterative {
    bool enabled = false;
    std::optional<std::uint16_t> max_iterations;
    std::optional<double> max_change;
    friend bool operator==(const Iterative&, const Iterative&) = default;
};

struct Clip {
    std::uint32_t x = 0, y = 0, width = 1, height = 1;
    friend bool operator==(const Clip&, const Clip&) = default;
};

// One record for every verb; a member the verb does not read stays absent.
struct Options {
    std::optional<std::string> output_stem;
    std::optional<std::string> to;
    std::optional<pelkdocx_render::comments::CommentMode> comments;
    std::optional<DocxRenderModes> docx_render;
    std::optional<std::vector<std::string>> sheets;
    std::optional<std::string> range;
    std::optional<bool> repair;
    std::optional<PageRange> pages;
    std::optional<double> dpi;
    std::optional<std::uint32_t> scale_to;
    std::optional<std::int64_t> scale_to_x;
    std::optional<std::int64_t> scale_to_y;
    std::optional<Iterative> iterative;
    std::optional<EditingLanguage> editing_language;
    std::optional<std::string> sheet;
    std::optional<std::vector<Edit>> edits;
    std::optional<std::vector<ExtractKind>> what;
    std::optional<bool> multi;
    std::optional<bool> single_file;
    std::optional<bool> to_stdout;  // member "stdout"
    std::optional<bool> alpha;
    std::optional<bool> annotations;
    std::optional<std::string> colorspace;
    std::optional<Clip> clip;
    // The agent verbs' options object, kept whole (immutable, so sharing it is a copy).
    std::shared_ptr<const nlohmann::json> agent;

    static std::expected<Options, UsageError> parse(Verb verb, const nlohmann::json& value);
};

struct Input {
    std::string path;
    std::optional<Format> format;
    std::optional<std::string> sha256;
    static std::expected<Input, UsageError> from_json(const nlohmann::json& value);
    friend bool operator==(const Input&, const Input&) = default;
};

struct Clock {
    std::string instant;
    std::string timezone;
    friend bool operator==(const Clock&, const Clock&) = default;
};

struct Determinism {
    std::optional<std::vector<std::string>> font_dirs;
    std::optional<bool> system_fonts;
    std::optional<std::string> locale;
    std::optional<Clock> clock;
    std::optional<std::uint64_t> random_seed;
    bool empty() const { return !font_dirs && !system_fonts && !locale && !clock && !random_seed; }
    friend bool operator==(const Determinism&, const Determinism&) = default;
};

struct Limits {
    std::optional<std::uint64_t> timeout_ms;
    std::optional<std::uint64_t> max_pages;
    friend bool operator==(const Limits&, const Limits&) = default;
};

inline constexpr std::uint64_t kDefaultTimeoutMs = 120000;

struct Request {
    std::optional<std::string> request_id;
    Verb verb = Verb::Render;
    std::vector<Input> inputs;
    std::string output_dir;
    Options options;
    Determinism determinism;
    Limits limits;
    std::optional<Durability> durability;
    std::optional<std::string> report_path;
    std::optional<std::string> receipt_path;

    // The whole document in reading order, then the cross-member rules.
    static std::expected<Request, UsageError> from_json(const nlohmann::json& document);
};

// Largest nesting of arrays and objects the document reader takes.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Request bytes to a JSON value: "request is not valid JSON: ..." for text
// that is not one JSON document, or nests deeper than kMaxJsonDepth.
std::expected<nlohmann::json, UsageError> parse_document(std::string_view bytes);
// parse_document, then Request::from_json.
std::expected<Request, UsageError> read_request(std::string_view bytes);

// Member readers of the document, usable on their own.
std::expected<Determinism, UsageError> read_determinism(const nlohmann::json& value);
std::expected<std::optional<PageRange>, UsageError> page_range(const nlohmann::json* value);
std::expected<std::optional<DocxRenderModes>, UsageError> docx_render_modes(const nlohmann::json* value);
std::expected<void, UsageError> check_formula_values(const nlohmann::json& ops);

// Text rules.
bool is_bcp47_tag(std::string_view text);
bool is_a1_reference(std::string_view text);
bool is_request_id(std::string_view text);
bool is_timezone(std::string_view text);
bool is_sha256_hex(std::string_view text);
bool is_bookmark_name(std::string_view text);

// Accepted input formats (membership is what callers ask).
std::span<const Format> verb_input_formats(Verb verb);
std::span<const Format> convert_input_formats(std::string_view target);
std::span<const Format> extract_input_formats(std::span<const ExtractKind> what);

// Input families the edit scope rules tell apart.
enum class EditFamily : std::uint8_t { Docx, Pptx, Other };
EditFamily edit_family(std::optional<Format> format);

// The rules tying members together, first refusal wins.
std::expected<void, UsageError> check_cross_members(const Request& request);
std::expected<void, UsageError> check_edit_scopes(const Request& request, EditFamily family);

// Serialised form: the request identity is the identity of this value.
nlohmann::json request_json(const Request& request);
nlohmann::json options_json(const Request& request);
// options.docx_render as written: one member per mode set, with its value name.
nlohmann::json docx_render_json(const DocxRenderModes& modes);
// The canonical JSON text of request_json, written directly.
std::string request_canonical_text(const Request& request);
// "sha256:" and the digest of the canonical text of request_json.
std::string request_identity(const Request& request);

}  // namespace pelk::request

namespace base::wire {
template <>
struct Names<pelk::request::Verb> {
    static constexpr std::array<std::string_view, 10> list{
        "render", "recalc", "convert", "edit", "create-document", "extract", "rasterize", "observe", "transact", "diff",
    };
};
template <>
struct Names<pelk::request::Durability> {
    static constexpr std::array<std::string_view, 2> list{"synced", "none"};
};
template <>
struct Names<pelk::request::EditingLanguage> {
    static constexpr std::array<std::string_view, 2> list{"double_byte", "single_byte"};
};
template <>
struct Names<pelk::request::ExtractKind> {
    static constexpr std::array<std::string_view, 5> list{"text", "structure", "markdown", "chunks", "barcodes"};
};
template <>
struct Names<pelk::request::DmlRenderingMode> {
    static constexpr std::array<std::string_view, 2> list{"drawing_ml", "vml"};
};
template <>
struct Names<pelk::request::DmlEffectsRenderingMode> {
    static constexpr std::array<std::string_view, 3> list{"none", "simplified", "fine"};
};
template <>
struct Names<pelk::request::Dml3dEffectsRenderingMode> {
    static constexpr std::array<std::string_view, 2> list{"basic", "advanced"};
};
template <>
struct Names<pelk::request::MetafileRenderingMode> {
    static constexpr std::array<std::string_view, 3> list{"vector", "vector_with_raster_fallback", "raster"};
};
template <>
struct Names<pelk::request::EmfPlusDualRenderingMode> {
    static constexpr std::array<std::string_view, 3> list{"emf_plus_with_fallback", "emf_plus", "emf"};
};
template <>
struct Names<pelk::request::InkRenderingMode> {
    static constexpr std::array<std::string_view, 2> list{"ink_ml", "fallback_picture"};
};
template <>
struct Names<pelk::request::SvgTextOutputMode> {
    static constexpr std::array<std::string_view, 3> list{"placed_glyphs", "text", "paths"};
};
template <>
struct Names<pelk::request::NumeralFormat> {
    static constexpr std::array<std::string_view, 4> list{"european", "arabic_indic", "eastern_arabic_indic", "context"};
};
template <>
struct Names<pelk::request::EditScope> {
    static constexpr std::array<std::string_view, 5> list{"body", "all-text", "body+headers", "slides", "slides+notes"};
};
template <>
struct Names<pelk::request::Occurrence> {
    static constexpr std::array<std::string_view, 2> list{"all", "first"};
};
template <>
struct Names<pelk::request::EmbeddedUnsupported> {
    static constexpr std::array<std::string_view, 1> list{"refuse"};
};
template <>
struct Names<pelk::request::EditOp> {
    static constexpr std::array<std::string_view, 3> list{"replace-text", "replace-bookmark-content",
                                                          "remove-bookmark-content"};
};
}  // namespace base::wire
