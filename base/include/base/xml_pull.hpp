#pragma once
// XML pull reader: one event at a time over a whole buffer or a buffered byte
// stream, with the byte span of every event, raw qualified names, a lenient
// attribute iterator, entity references as events of their own and an optional
// namespace-aware mode. No DTD processing and no entity expansion.
//
// Events borrow from the input (buffer mode) or from the reader's internal
// buffer (stream mode); they stay valid until the next call of `next()`.
// Byte offsets count from the first byte of the input, a byte-order mark
// included.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/bytes.hpp"
#include "base/wire.hpp"

namespace base::xml_pull {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// What went wrong; the message says it in full.
enum class ErrorCode : std::uint8_t {
    UnexpectedEof,       // input ends inside a tag, comment, CDATA section, ...
    Syntax,              // markup that is not XML
    InvalidName,         // a tag, end-tag, attribute or target name with a forbidden byte
    MismatchedEndTag,    // end tag names another element than the innermost open one
    UnmatchedEndTag,     // end tag with no open element
    MalformedAttribute,  // attribute without '=', without a quoted value, ...
    DuplicateAttribute,  // attribute name repeated within one tag (checked iteration)
    InvalidReference,    // '&' without a well-formed reference, bad character reference
    UnknownEntity,       // entity other than the five predefined ones (helpers)
    InvalidUtf8,         // bytes that are not UTF-8
    InvalidComment,      // "--" inside a comment (when checked)
    TokenTooLong,        // one token longer than Options::max_token_bytes
    TooDeep,             // nesting deeper than Options::max_depth
    InvalidNamespace,    // a namespace declaration whose value cannot be normalised
    Io,                  // the byte source failed
};

// Wire-style name of an error code ("unexpected_eof", ...).
std::string_view code_name(ErrorCode code);

struct Error {
    ErrorCode code = ErrorCode::Syntax;
    // Byte offset of the fault; npos when not known. Reader errors end their
    // message with " at byte N"; the text helpers below leave it out.
    std::size_t position = npos;
    std::string message;
};

enum class EventKind : std::uint8_t {
    Start,       // <name attrs>
    End,         // </name>
    Empty,       // <name attrs/>
    Text,        // character data between markup and references, untrimmed
    CData,       // <![CDATA[...]]>
    Comment,     // <!--...-->
    Decl,        // <?xml ...?>
    PI,          // <?target ...?>
    DocType,     // <!DOCTYPE ...>
    GeneralRef,  // &name; (entity or character reference)
    Eof,         // end of input (also while elements are still open)
};

// Event kind name as printed in debug forms ("Start", "CData", "GeneralRef", ...).
std::string_view kind_name(EventKind kind);

}  // namespace base::xml_pull

namespace base::wire {
template <>
struct Names<xml_pull::ErrorCode> {
    static constexpr std::array<std::string_view, 15> list{
        "unexpected_eof",   "syntax",           "invalid_name",   "mismatched_end_tag", "unmatched_end_tag",
        "malformed_attribute", "duplicate_attribute", "invalid_reference", "unknown_entity", "invalid_utf8",
        "invalid_comment",  "token_too_long",   "too_deep",       "invalid_namespace",  "io",
    };
};
template <>
struct Names<xml_pull::EventKind> {
    static constexpr std::array<std::string_view, 11> list{
        "Start", "End", "Empty", "Text", "CData", "Comment", "Decl", "PI", "DocType", "GeneralRef", "Eof",
    };
};
}  // namespace base::wire

namespace base::xml_pull {

// A name split at its first ':'; without one the prefix is empty.
struct QName {
    std::string_view prefix;
    std::string_view local;
    bool has_prefix = false;
};
QName split_qname(std::string_view qname);
inline std::string_view local_name(std::string_view qname) { return split_qname(qname).local; }

// One attribute of a tag as written.
struct Attribute {
    std::string_view name;       // qualified name as written
    std::string_view raw_value;  // between the quotes, not normalised
    std::size_t position = 0;    // offset of the name's first byte
    std::size_t value_position = 0;  // offset of the first byte after the opening quote
    char quote = '"';

    std::string_view local_name() const { return split_qname(name).local; }
    std::string_view prefix() const { return split_qname(name).prefix; }
    // XML 1.0 attribute-value normalisation (see normalize_attribute_value);
    // error positions are offsets in the input.
    std::expected<std::string, Error> value() const;
    // Same, borrowing: the raw value itself when nothing changes, else `scratch`.
    std::expected<std::string_view, Error> value(std::string& scratch) const;
};

// Iterates the attributes of one tag in document order. A malformed attribute
// is reported as an error and iteration goes on with the next one. With
// duplicate checks on, a repeated name is reported as an error (the first
// occurrence stays valid).
class Attributes {
public:
    Attributes() = default;
    Attributes(std::string_view text, std::size_t position, bool check_duplicates)
        : text_(text), base_(position), check_(check_duplicates) {}

    // The next attribute, an error for a malformed one, or nullopt at the end.
    std::optional<std::expected<Attribute, Error>> next();
    // Same into `out`; false at the end.
    bool next(std::expected<Attribute, Error>& out) { return i_ < text_.size() && next_item(out); }

    class iterator {
    public:
        using value_type = std::expected<Attribute, Error>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Attributes* owner) : owner_(owner) { ++*this; }
        const value_type& operator*() const { return current_; }
        const value_type* operator->() const { return &current_; }
        iterator& operator++() {
            if (!owner_->next(current_)) owner_ = nullptr;
            return *this;
        }
        bool operator==(const iterator& o) const { return owner_ == o.owner_; }

    private:
        Attributes* owner_ = nullptr;
        value_type current_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    bool next_item(std::expected<Attribute, Error>& out);
    bool next_slow(std::expected<Attribute, Error>& out);
    bool seen(std::string_view name);

    std::string_view text_;
    std::size_t base_ = 0;
    std::size_t i_ = 0;
    bool check_ = true;
    struct Name {
        const char* p;
        std::size_t n;
    };
    Name small_[16];  // names seen so far (the first count_ are set)
    std::size_t count_ = 0;
    std::unique_ptr<std::unordered_set<std::string_view>> many_;
};

struct Event {
    EventKind kind = EventKind::Eof;
    std::size_t start = 0;  // offset of the event's first byte
    std::size_t end = 0;    // offset after its last byte
    // The event's bytes [start, end) exactly as in the input.
    std::string_view raw;
    // Payload: Start/Empty the text between '<' and '>' ('/' of an empty tag
    // excluded), name first; End the name (trailing white space dropped);
    // Text the text; CData, Comment the text inside the delimiters; Decl, PI
    // the text between "<?" and "?>", target first; DocType the text after
    // "<!DOCTYPE" and its white space; GeneralRef the name between '&' and ';'.
    std::string_view content;
    std::size_t content_pos = 0;  // offset of content's first byte
    std::size_t name_len = 0;     // Start/Empty/Decl/PI: name length at content's start

    bool is_start() const { return kind == EventKind::Start; }
    bool is_end() const { return kind == EventKind::End; }
    bool is_empty() const { return kind == EventKind::Empty; }
    // Start, End or Empty.
    bool is_tag() const { return kind <= EventKind::Empty; }

    // Qualified name of a tag, or target of a Decl/PI; empty otherwise.
    std::string_view name() const {
        return kind == EventKind::End ? content : content.substr(0, name_len);
    }
    std::string_view local_name() const { return split_qname(name()).local; }
    std::string_view prefix() const { return split_qname(name()).prefix; }
    // Attributes of a Start/Empty tag or of a Decl (pseudo-attributes).
    Attributes attributes(bool check_duplicates = true) const {
        auto rest = content.substr(std::min(name_len, content.size()));
        return Attributes(rest, content_pos + name_len, check_duplicates);
    }
};

// Pull-style source of bytes for the stream reader.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to out.size() bytes into `out` and returns how many; 0 means the
    // end of input. An error text ends the reading.
    virtual std::expected<std::size_t, std::string> read(std::span<Byte> out) = 0;
};

// Reader settings; the defaults are the strict ones (end names checked, an
// end tag without open element refused, a bare '&' refused, UTF-8 checked).
struct Options {
    bool check_end_names = true;       // an end tag must name the innermost open element
    bool allow_unmatched_ends = false; // an end tag with nothing open is delivered, not refused
    bool check_comments = false;       // "--" inside a comment is an error
    bool allow_dangling_amp = false;   // a '&' that starts no reference is text
    bool check_utf8 = true;            // every event's bytes must be UTF-8
    bool namespaces = false;           // track xmlns bindings for resolve_*
    // Longest single event (tag, text run, comment, ...); a longer one is an
    // error in both modes, so the stream buffer never grows past this + 2.
    std::size_t max_token_bytes = std::size_t(64) << 20;
    // Deepest element level; an element at a deeper level (an empty-element
    // tag included) is an error.
    std::size_t max_depth = 65536;
    std::size_t buffer_bytes = 65536;  // stream mode: first buffer size
};

// How a prefix resolved in namespace-aware mode.
enum class Binding : std::uint8_t {
    Bound,    // bound to `uri`
    Unbound,  // no prefix and no default namespace (or an attribute without prefix)
    Unknown,  // a prefix without declaration in scope
};

struct Resolved {
    Binding binding = Binding::Unbound;
    std::string_view uri;     // when Bound
    std::string_view prefix;  // as written
    std::string_view local;
};

namespace scan {
// Bitmaps of one 64-byte block of input (reader internals).
struct BlockMasks {
    std::uint64_t text_stop;  // '<' or '&'
    std::uint64_t gt;         // '>'
    std::uint64_t quot;       // '"'
    std::uint64_t odd;        // '\'' or '<': needs the careful tag walk
};
}  // namespace scan

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

class Reader {
public:
    // Reads a whole buffer; the bytes must outlive the reader.
    explicit Reader(std::string_view input, Options options = {});
    explicit Reader(ByteView input, Options options = {}) : Reader(as_text(input), options) {}
    // Reads from a source through an internal buffer that refills; the source
    // must outlive the reader.
    explicit Reader(ByteSource& source, Options options = {});
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // The next event. After an error every later call returns the same error;
    // after Eof every later call returns Eof.
    std::expected<Event, Error> next();

    // The next events into `out`, in order: how many were written (at least
    // one when out is not empty), or the error when it comes before any
    // event. A batch ends after Eof, before an error (the next call returns
    // it), and in stream mode before the buffer refills, so every event of a
    // batch stays valid until the next call of next() or next_batch(). With
    // namespaces on, a batch holds one event (resolve_* see the last one).
    std::expected<std::size_t, Error> next_batch(std::span<Event> out);

    // Offset just after the last event delivered.
    std::size_t position() const { return base_ + pos_; }
    // Number of open elements (after the last event).
    std::size_t depth() const { return depth_; }
    const Options& options() const { return opts_; }

    // Namespace-aware mode (Options::namespaces). Valid for the last event:
    // an end tag still sees the bindings of the element it closes.
    // An element without prefix takes the default namespace.
    Resolved resolve_element(std::string_view qname) const;
    // An attribute without prefix has no namespace ("xmlns" itself excepted).
    Resolved resolve_attribute(std::string_view qname) const;
    // The URI bound to `prefix` (empty prefix: default namespace), if any.
    std::optional<std::string_view> namespace_of(std::string_view prefix) const;

private:
    // Slow: the common-case path declined; the full scan decides.
    enum class Step : std::uint8_t { Done, NeedMore, Fail, Slow };
    template <bool Namespaces>
    [[gnu::always_inline]] inline Step scan_common(Event& ev);
    std::expected<Event, Error> next_slow(bool common);
    bool too_deep(std::size_t tag_start);
    void grow_open_names();
    Step scan(Event& ev);
    Step scan_markup(Event& ev, std::size_t p);
    Step scan_text(Event& ev, std::size_t p, std::size_t from);
    Step scan_ref(Event& ev, std::size_t p);
    Step scan_start(Event& ev, std::size_t p);
    Step scan_end(Event& ev, std::size_t p);
    Step scan_bang(Event& ev, std::size_t p);
    Step scan_pi(Event& ev, std::size_t p);
    Step at_eof_error(std::size_t p, std::string what);
    Step fail(ErrorCode code, std::size_t abs_pos, std::string what);
    bool finish_token(Event& ev);
    bool utf8_ok(std::size_t from, std::size_t end);
    bool check_utf8(std::size_t from, std::size_t end);
    bool open_element(bool start, std::size_t name_at, std::size_t name_len, std::size_t tag_start);
    bool open_element(Event& ev);
    bool open_scope(const Event& ev);
    bool close_element(Event& ev);
    bool declare_namespaces(const Event& ev);
    void pop_scope();
    bool refill();
    const scan::BlockMasks& block(std::size_t b);
    const scan::BlockMasks& classify_from(std::size_t b);
    std::size_t find_text_stop(std::size_t p, std::size_t lim);
    std::size_t find_tag_end(std::size_t i, std::size_t lim);
    std::size_t find_text_stop_far(std::size_t p, std::size_t lim);
    std::size_t find_tag_end_far(std::size_t i, std::size_t lim);
    Resolved resolve(std::string_view qname, bool element) const;

    Options opts_;
    ByteSource* source_ = nullptr;
    const char* data_ = nullptr;
    std::size_t len_ = 0;   // bytes in the window
    std::size_t pos_ = 0;   // next unread byte in the window
    std::size_t base_ = 0;  // offset of data_[0] in the input
    bool eof_ = true;       // no more bytes will come
    bool bom_checked_ = false;
    bool done_ = false;     // Eof delivered
    std::optional<Error> error_;
    std::unique_ptr<char[]> buf_;
    std::size_t cap_ = 0;

    std::size_t depth_ = 0;
    // Open element names: offsets into the input (buffer mode) or into names_.
    struct NameRef {
        std::size_t at, len;
    };
    std::vector<NameRef> open_names_;  // [d]: the open element at depth d + 1
    std::string names_;
    std::size_t valid_until_ = 0;  // input before this offset is known valid UTF-8
    std::size_t valid_end_ = 0;    // the same in the window (npos: UTF-8 not checked)
    // The common path runs while pos_ + 1 < common_end_: len_ once the
    // byte-order mark is settled and while no error is stored, else 0.
    std::size_t common_end_ = 0;

    // Bitmaps of the window's blocks [mask_first_, mask_first_ + mask_count_).
    static constexpr std::size_t kChunkBlocks = 64;
    scan::BlockMasks masks_[kChunkBlocks];
    std::size_t mask_first_ = 0;
    std::size_t mask_count_ = 0;

    struct NsBinding {
        std::size_t prefix_at, prefix_len, uri_at, uri_len;
    };
    std::string arena_;
    std::vector<NsBinding> bindings_;
    std::vector<std::size_t> scopes_;  // bindings_.size() at each open element
    bool pending_pop_ = false;
    std::string scratch_;
};

// ---- Text helpers (no DTD: only the five predefined entities and numeric references).

// Value of a character reference given the text after "&#" and before ';'
// ("65" or "x41"). Errors read "invalid character reference: {}" with the reason
// "unexpected number sign", "`{}` is not a valid codepoint", "0x{} character is
// not permitted in XML" or the number-parsing reason.
std::expected<char32_t, Error> parse_char_ref(std::string_view digits);

// Text of a reference name (without '&' and ';'): one of the five predefined
// entities, or a character reference ("#65", "#x41") encoded into `scratch`.
// Unknown names give "unknown XML entity: {}".
std::expected<std::string_view, Error> resolve_reference(std::string_view name,
                                                         std::array<char, 4>& scratch);

// Replaces the predefined entities and character references in text; errors
// carry the offset of the failing '&' in `text`.
std::expected<std::string, Error> unescape(std::string_view text);

// XML 1.0 normalisation of a CDATA attribute value: references replaced, each
// literal TAB, LF and CR and each CR LF pair become one space; a character
// produced by a reference is kept as it is.
std::expected<std::string, Error> normalize_attribute_value(std::string_view raw);
// Borrowing form: `raw` itself when nothing changes, else the text in `scratch`.
std::expected<std::string_view, Error> normalize_attribute_value(std::string_view raw,
                                                                 std::string& scratch);

// Escapes '&', '<', '>', '"' and '\'' as &amp; &lt; &gt; &quot; &apos;;
// without `apostrophe`, '\'' is left as it is.
std::string escape(std::string_view text, bool apostrophe = true);

// Escapes '&', '<' and '>' of element text; quotes stay as they are.
std::string escape_text(std::string_view text);

}  // namespace base::xml_pull
