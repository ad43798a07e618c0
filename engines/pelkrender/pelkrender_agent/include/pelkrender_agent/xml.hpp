#pragma once
// Non-validating XML reading with byte offsets, and byte-preserving splices.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::xml {

using pelkrender_contract::engine::EngineError;

struct Element {
    // Qualified name as written, prefix included.
    std::string name;
    // In written order; names trimmed, values decoded; repeats kept.
    std::vector<std::pair<std::string, std::string>> attrs;
    std::optional<std::size_t> parent;
    std::vector<std::size_t> children;
    // Direct character data and CDATA, concatenated.
    std::string text;
    std::size_t start = 0;        // '<' of the start tag
    std::size_t open_end = 0;     // just past the start tag's '>'
    std::size_t close_start = 0;  // '<' of the end tag (open_end for an empty tag)
    std::size_t end = 0;          // just past the end tag (open_end for an empty tag)

    // Value of the first attribute named exactly `name`.
    std::optional<std::string_view> attr(std::string_view name) const;
    // Name after the last colon.
    std::string_view local() const;
};

struct Doc {
    // In start-tag order; element 0 is the first element of the part.
    std::vector<Element> elements;

    std::vector<std::size_t> descendants(std::size_t element, std::string_view name) const;
    std::vector<std::size_t> children_named(std::size_t element, std::string_view name) const;
    std::optional<std::size_t> child(std::size_t element, std::string_view name) const;
    // Element 0 when so named, else its first descendant of that name.
    std::optional<std::size_t> first(std::string_view name) const;
    // Texts of the descendants named `name`, concatenated in document order.
    std::string text_of(std::size_t element, std::string_view name) const;
};

// Fails with "{part}: malformed XML ({detail})", invalid-input kind.
std::expected<Doc, EngineError> parse(std::string_view text, std::string_view part);
inline std::expected<Doc, EngineError> parse(base::ByteView bytes, std::string_view part) {
    return parse(base::as_text(bytes), part);
}

// Shared parse from this thread's cache of small parts. The handle must stay on
// the calling thread.
using SharedDoc = std::shared_ptr<const Doc>;
std::expected<SharedDoc, EngineError> parse_shared(std::string_view text, std::string_view part);
inline std::expected<SharedDoc, EngineError> parse_shared(base::ByteView bytes, std::string_view part) {
    return parse_shared(base::as_text(bytes), part);
}

// Replaces the five named references and numeric character references.
std::string decode(std::string_view text);

// Escapes '&', '<', '>' and '"'; the apostrophe stays.
std::string escape(std::string_view text);

// Replaces the bytes [start, end) of the original text.
struct Edit {
    std::size_t start = 0;
    std::size_t end = 0;
    base::Bytes replacement;
};

// Applies the edits, largest start first (stable), every offset against the
// unedited text. An edit whose range does not lie within the buffer refuses
// the whole splice with an internal error.
std::expected<base::Bytes, EngineError> splice(base::ByteView text, std::vector<Edit> edits);
inline std::expected<base::Bytes, EngineError> splice(std::string_view text, std::vector<Edit> edits) {
    return splice(base::as_bytes(text), std::move(edits));
}

// Tokens of the tokenizer; views point into the scanned text.
struct TextRun {
    std::string_view text;
};
struct CData {
    std::string_view content;  // without the markers
};
struct Skipped {};  // comment, processing instruction or declaration
struct StartTag {
    std::string_view name;
    std::string_view attrs;  // raw attribute text
    bool self_closing = false;
};
struct EndTag {
    std::string_view name;  // trimmed
};
using Token = std::variant<TextRun, CData, Skipped, StartTag, EndTag>;

struct Scanned {
    Token token;
    std::size_t end = 0;  // just past the token
};

// The token that begins at `pos`; an offset at or past the end is an internal error.
std::expected<Scanned, EngineError> next_token(std::string_view text, std::size_t pos, std::string_view part);

}  // namespace pelkrender_agent::xml
