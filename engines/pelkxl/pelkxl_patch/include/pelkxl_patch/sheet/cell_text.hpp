#pragma once
// The text of the small pieces of worksheet XML that patching writes: cached
// values as `v` elements, escaped element text and attribute values, and
// tags serialised without added white space.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkxl_rels/text.hpp"

namespace pelkxl_patch::sheet::cell_text {

struct Number {
    double value = 0;
    friend bool operator==(const Number&, const Number&) = default;
};
struct Text {
    std::string value;
    friend bool operator==(const Text&, const Text&) = default;
};
struct Boolean {
    bool value = false;
    friend bool operator==(const Boolean&, const Boolean&) = default;
};
struct Error {
    std::string value;  // the error literal, such as "#DIV/0!"
    friend bool operator==(const Error&, const Error&) = default;
};

// The cached value of a formula cell; absent is std::nullopt where it is used.
using CachedValue = std::variant<Number, Text, Boolean, Error>;

// The `t` attribute a value calls for: "str", "b" or "e"; none for a number or
// an absent value.
std::optional<std::string_view> type_attribute(const std::optional<CachedValue>& value);

// The text of the `v` element: shortest round-trip positional digits, the text
// with "_x" replacements, "1"/"0", or the error literal unchanged.
std::string value_text(const CachedValue& value);

// Characters XML 1.0 cannot carry (C0 controls other than tab, line feed and
// carriage return, surrogates, U+FFFE, U+FFFF) as "_xHHHH_"; the input itself
// when there are none. Escape forms already in the text stay as they are.
pelkxl_rels::MaybeBorrowed replace_unwritable(std::string_view text);

// Element text: & < > ' " as entities, carriage return as "&#13;".
void append_escaped_text(std::string& out, std::string_view text);
// New attribute values: as element text, and tab "&#9;", line feed "&#10;".
void append_escaped_attribute(std::string& out, std::string_view value);

// One attribute of a tag being written. A copied value is written as it stood
// in the source (still escaped; only '"' becomes "&quot;"); a new value is
// plain text and escaped.
struct TagAttribute {
    std::string_view name;
    std::string_view value;
    bool copied = false;
};

// An in-memory XML event writer: tags and text, no indentation. It writes
// into its own buffer, or appends to a caller's text.
class XmlWriter {
public:
    XmlWriter() : out_(&own_) {}
    explicit XmlWriter(std::string& target) : out_(&target) {}
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    void start(std::string_view qname, const std::vector<TagAttribute>& attributes = {});
    void empty(std::string_view qname, const std::vector<TagAttribute>& attributes = {});
    void end(std::string_view qname);
    // Element text, escaped.
    void text(std::string_view text) { append_escaped_text(*out_, text); }

    const std::string& bytes() const { return *out_; }
    std::string take() && { return std::move(*out_); }
    bool is_empty() const { return out_->empty(); }
    void clear() { out_->clear(); }

private:
    void open(std::string_view qname, const std::vector<TagAttribute>& attributes);
    std::string own_;
    std::string* out_;
};

// The value element `name` holding the value's text; nothing at all for an
// absent value. A text that begins or ends with white space gets
// xml:space="preserve", as readers trim it otherwise. Numbers that are not finite are never written: callers refuse
// them before they write (the cache patch does); here they write nothing.
void write_cached_value(XmlWriter& writer, std::string_view name, const std::optional<CachedValue>& value);

}  // namespace pelkxl_patch::sheet::cell_text
