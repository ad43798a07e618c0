#pragma once
// Why a reader of the rendered pages would not see a piece of document text,
// the per-document summary of hidden text, and the content-stream tokens of
// PDF pages that the hidden-content scan reads.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/wire.hpp"
#include "pelkpdf_ir/file.hpp"

namespace pelk::visibility {

enum class Reason : std::uint8_t {
    Rendered, HiddenText, TrackedDeletion, Comment, AltText, SpeakerNotes, HiddenSheet, VeryHiddenSheet,
    HiddenRow, HiddenColumn, HiddenSlide, HiddenShape, OffCanvas, InvisibleRenderMode, OptionalContentOff,
};

struct Channel {
    std::string locator;
    std::string name;
    std::string text;
    Reason reason = Reason::Rendered;
};

struct ReasonCount {
    std::uint64_t channels = 0;
    std::uint64_t chars = 0;
    friend bool operator==(const ReasonCount&, const ReasonCount&) = default;
};

struct HiddenContentSummary {
    std::uint64_t channels = 0;
    std::uint64_t hidden_channels = 0;
    std::uint64_t hidden_chars = 0;
    std::map<Reason, ReasonCount> reasons;  // hidden reasons that occur

    // Counts one channel (characters are Unicode scalar values).
    void add(const Channel& channel);
    // {channels, hidden_channels, hidden_chars, reasons {name: {channels, chars}}}
    nlohmann::json to_receipt_json() const;
};

// PDF text string: UTF-16BE after FE FF (unpaired surrogates as U+FFFD); else
// Latin-1 keeping tab, line feed, 20..7E and A0 up.
std::string decode_pdf_text_string(std::string_view bytes);

// ---- Content-stream tokens --------------------------------------------------------

inline constexpr std::size_t kMaxContainerDepth = 32;

struct Token;
using TokenList = std::vector<Token>;
using TokenDict = std::vector<std::pair<std::string, Token>>;  // in stream order

struct Name {
    std::string bytes;
    friend bool operator==(const Name&, const Name&) = default;
};
struct Operator {
    std::string bytes;
    friend bool operator==(const Operator&, const Operator&) = default;
};
struct PdfString {
    std::string bytes;
    friend bool operator==(const PdfString&, const PdfString&) = default;
};
struct Array {
    std::shared_ptr<TokenList> items;
};
struct Dict {
    std::shared_ptr<TokenDict> entries;
};
struct EndMarker {};  // ">", ">>" or "]" outside their container
struct Null {};
struct EndOfStream {};

struct Token {
    std::variant<EndOfStream, double, bool, Null, PdfString, Name, Array, Dict, EndMarker, Operator> value;
};

// Reads tokens from a content stream; nesting of arrays and dictionaries is bounded.
class ContentReader {
public:
    explicit ContentReader(std::string_view bytes) : data_(bytes) {}
    Token next(std::size_t depth = 0);
    // After the keyword ID of an inline image: skips its data up to "EI".
    void skip_inline_image();
    bool at_end() const { return pos_ >= data_.size(); }

private:
    void skip_white();
    Token string_literal();
    Token hex_string();
    Token name();
    Token array(std::size_t depth);
    Token dict(std::size_t depth);
    Token word();
    std::string_view data_;
    std::size_t pos_ = 0;
};

// The decoded text of a string operand, and of every string inside an array operand.
void string_operand_text(const Token& operand, std::string& out);

// ---- Switched-off optional content of PDF pages -------------------------------------

using OffSet = std::set<pelkpdf_ir::object::Ref>;  // groups off in the default configuration
using HiddenTextMap = std::map<std::string, std::string>;  // label -> text collected under it

// The groups the catalogue's default optional-content configuration turns
// off: its OFF list, or, when its BaseState is OFF, every group of the
// properties' OCGs that its ON list does not name.
OffSet optional_content_off_set(const pelkpdf_ir::file::PdfFile& file, const pelkpdf_ir::object::Dict& catalog);

// The hidden label of an optional-content reference, or nothing when the content is visible.
std::optional<std::string> optional_content_groups(const OffSet& off, const pelkpdf_ir::file::PdfFile& file,
                                                   const pelkpdf_ir::object::Object& reference);
// The decoded Name of the first group of a membership dictionary's group list ("" when none).
std::string first_group_name(const pelkpdf_ir::file::PdfFile& file, const pelkpdf_ir::object::Object& groups);

inline constexpr std::size_t kMaxOperands = 4096;
inline constexpr std::size_t kMaxFormDepth = 32;
// Forms drawn more than once per level would multiply the work with every
// level: one page's scan reads at most this many forms and form bytes.
inline constexpr std::size_t kMaxFormScans = 4096;
inline constexpr std::size_t kMaxFormBytes = std::size_t{64} << 20;

struct ScanContext {
    const pelkpdf_ir::file::PdfFile& file;
    const OffSet& off;
    HiddenTextMap& hidden;
    std::size_t forms_left = kMaxFormScans;
    std::size_t form_bytes_left = kMaxFormBytes;
};

// Collects the text shown inside switched-off optional content of one content stream.
void scan_pdf_content(ScanContext& context, std::string_view content, const pelkpdf_ir::object::Dict& resources,
                      const std::optional<std::string>& inherited, std::size_t depth);

}  // namespace pelk::visibility

namespace base::wire {
template <>
struct Names<pelk::visibility::Reason> {
    static constexpr std::array<std::string_view, 15> list{
        "rendered",    "hidden_text",  "tracked_deletion", "comment",    "alt_text",
        "speaker_notes", "hidden_sheet", "very_hidden_sheet", "hidden_row", "hidden_column",
        "hidden_slide", "hidden_shape", "off_canvas",      "invisible_render_mode", "optional_content_off",
    };
};
}  // namespace base::wire
