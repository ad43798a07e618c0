#pragma once
// Plain reference XML pull reader for differential tests: the same interface
// and behaviour as base::xml_pull::Reader, one byte at a time.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/xml_pull.hpp"

namespace base_test {

using base::ByteView;
using base::xml_pull::ByteSource;
using base::xml_pull::Error;
using base::xml_pull::ErrorCode;
using base::xml_pull::Event;
using base::xml_pull::Options;
using base::xml_pull::Resolved;

// Attribute walk over the text of one tag, as base::xml_pull::Attributes.
class ReferenceAttributes {
public:
    ReferenceAttributes(std::string_view text, std::size_t position, bool check_duplicates)
        : text_(text), base_(position), check_(check_duplicates) {}
    // The next attribute or an error into `out`; false at the end.
    bool next(std::expected<base::xml_pull::Attribute, Error>& out);

private:
    bool seen(std::string_view name);

    std::string_view text_;
    std::size_t base_ = 0;
    std::size_t i_ = 0;
    bool check_ = true;
    struct Name {
        const char* p;
        std::size_t n;
    };
    Name small_[16];
    std::size_t count_ = 0;
    std::unique_ptr<std::unordered_set<std::string_view>> many_;
};

class ReferenceReader {
public:
    // Reads a whole buffer; the bytes must outlive the reader.
    explicit ReferenceReader(std::string_view input, Options options = {});
    explicit ReferenceReader(ByteView input, Options options = {}) : ReferenceReader(base::as_text(input), options) {}
    // Reads from a source through an internal buffer that refills; the source
    // must outlive the reader.
    explicit ReferenceReader(ByteSource& source, Options options = {});
    ReferenceReader(const ReferenceReader&) = delete;
    ReferenceReader& operator=(const ReferenceReader&) = delete;
    ~ReferenceReader();

    // The next event. After an error every later call returns the same error;
    // after Eof every later call returns Eof.
    std::expected<Event, Error> next();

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
    enum class Step : std::uint8_t { Done, NeedMore, Fail };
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
    bool check_utf8(Event& ev);
    bool open_element(Event& ev);
    bool close_element(Event& ev);
    bool declare_namespaces(const Event& ev);
    void pop_scope();
    bool refill();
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
    std::vector<NameRef> open_names_;
    std::string names_;
    std::size_t ascii_until_ = 0;  // input before this offset is known valid

    struct NsBinding {
        std::size_t prefix_at, prefix_len, uri_at, uri_len;
    };
    std::string arena_;
    std::vector<NsBinding> bindings_;
    std::vector<std::size_t> scopes_;  // bindings_.size() at each open element
    bool pending_pop_ = false;
    std::string scratch_;
};

}  // namespace base_test
