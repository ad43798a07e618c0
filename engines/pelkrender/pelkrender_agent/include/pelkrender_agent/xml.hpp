#pragma once
// Non-validating XML reading with byte offsets, and byte-preserving splices.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::xml {

using pelkrender_contract::engine::EngineError;

namespace detail {

// A growable array of plain records in fixed chunks: it grows without moving
// what it holds, so a large document never needs room for two copies of a
// table. The first chunk grows like a vector, which keeps small documents small.
template <class T>
class Table {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr unsigned kShift = 19;
    static constexpr std::size_t kChunk = std::size_t{1} << kShift;

    Table() = default;
    Table(Table&& o) noexcept
        : first_(std::move(o.first_)), rest_(std::move(o.rest_)), chunks_(std::move(o.chunks_)),
          size_(std::exchange(o.size_, 0)) {}
    Table& operator=(Table&& o) noexcept {
        first_ = std::move(o.first_);
        rest_ = std::move(o.rest_);
        chunks_ = std::move(o.chunks_);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }
    Table(const Table& o) : first_(o.first_), size_(o.size_) {
        for (std::size_t k = 0; k < o.rest_.size(); ++k) {
            const std::size_t n = std::min(kChunk, o.size_ - kChunk * (k + 1));
            rest_.push_back(allocate(n));
            std::copy_n(o.rest_[k].get(), n, rest_.back().get());
        }
        relink();
    }
    Table& operator=(const Table& o) {
        if (this != &o) *this = Table(o);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    T& operator[](std::size_t i) { return chunks_[i >> kShift][i & (kChunk - 1)]; }
    const T& back() const { return (*this)[size_ - 1]; }
    // Entries that fit before the next allocation.
    std::size_t spare() const { return (rest_.empty() ? first_.size() : kChunk * (1 + rest_.size())) - size_; }
    // Bytes allocated for entries.
    std::size_t bytes() const { return (first_.capacity() + rest_.size() * kChunk) * sizeof(T); }
    // Bytes the next growth adds: the first chunk doubles, later ones are whole.
    std::size_t growth_bytes() const {
        if (first_.size() < kChunk) return (next_first() - first_.size()) * sizeof(T);
        return kChunk * sizeof(T);
    }
    // Makes room for more entries; the new room's address and size.
    std::pair<const void*, std::size_t> grow() {
        if (first_.size() < kChunk) {
            first_.resize(next_first());
            relink();
            return {first_.data(), first_.size() * sizeof(T)};
        }
        rest_.push_back(allocate(kChunk));
        chunks_.push_back(rest_.back().get());
        return {rest_.back().get(), kChunk * sizeof(T)};
    }
    void push_back(const T& v) { (*this)[size_++] = v; }
    void truncate(std::size_t n) { size_ = n; }
    // Gives back the room beyond the entries; nothing is added afterwards.
    void fit() {
        if (rest_.empty()) {
            if (first_.size() > size_ + size_ / 8 + 16) {
                first_.resize(size_);
                first_.shrink_to_fit();
            }
        } else {
            const std::size_t used = size_ - kChunk * rest_.size();
            if (used == 0) {
                rest_.pop_back();
            } else {
                Chunk last = allocate(used);
                std::copy_n(rest_.back().get(), used, last.get());
                rest_.back() = std::move(last);
            }
        }
        relink();
    }

private:
    struct Free {
        void operator()(T* p) const { ::operator delete(p); }
    };
    using Chunk = std::unique_ptr<T, Free>;
    static Chunk allocate(std::size_t n) {
        return Chunk(static_cast<T*>(::operator new(n * sizeof(T))));
    }
    std::size_t next_first() const { return std::min(kChunk, std::max<std::size_t>(16, first_.size() * 2)); }
    void relink() {
        chunks_.clear();
        chunks_.push_back(first_.data());
        for (const auto& c : rest_) chunks_.push_back(c.get());
    }
    std::vector<T> first_;  // sized to its room
    std::vector<Chunk> rest_;
    std::vector<T*> chunks_{nullptr};
    std::size_t size_ = 0;
};

}  // namespace detail

class Doc;

// One element of a document: a handle that reads the document's tables. Names,
// attribute values and text are views into the document and live as long as it.
class Element {
public:
    std::size_t index() const { return i_; }
    // Qualified name as written, prefix included.
    std::string_view name() const;
    // In written order; names trimmed, values decoded; repeats kept.
    class Attrs;
    Attrs attrs() const;
    std::optional<std::size_t> parent() const;
    // Child elements in document order.
    class Children;
    Children children() const;
    // Direct character data and CDATA, concatenated.
    std::string_view text() const;
    std::size_t start() const;        // '<' of the start tag
    std::size_t open_end() const;     // just past the start tag's '>'
    std::size_t close_start() const;  // '<' of the end tag (open_end for an empty tag)
    std::size_t end() const;          // just past the end tag (open_end for an empty tag)

    // Value of the first attribute named exactly `name`.
    std::optional<std::string_view> attr(std::string_view name) const;
    // Name after the last colon.
    std::string_view local() const;

private:
    friend class Doc;
    Element(const Doc* d, std::size_t i) : d_(d), i_(i) {}
    const Doc* d_;
    std::size_t i_;
};

class Element::Attrs {
public:
    using value_type = std::pair<std::string_view, std::string_view>;
    std::size_t size() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }
    value_type operator[](std::size_t k) const;

    class iterator {
    public:
        using value_type = Attrs::value_type;
        using difference_type = std::ptrdiff_t;
        value_type operator*() const { return (*a_)[k_]; }
        iterator& operator++() {
            ++k_;
            return *this;
        }
        iterator operator++(int) {
            iterator t = *this;
            ++k_;
            return t;
        }
        bool operator==(const iterator& o) const { return k_ == o.k_; }

    private:
        friend class Attrs;
        iterator(const Attrs* a, std::size_t k) : a_(a), k_(k) {}
        const Attrs* a_ = nullptr;
        std::size_t k_ = 0;
    };
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size()); }

private:
    friend class Element;
    Attrs(const Doc* d, std::size_t b, std::size_t e) : d_(d), begin_(b), end_(e) {}
    const Doc* d_;
    std::size_t begin_;
    std::size_t end_;
};

class Element::Children {
public:
    class iterator {
    public:
        using value_type = std::size_t;
        using difference_type = std::ptrdiff_t;
        std::size_t operator*() const { return i_; }
        iterator& operator++();
        iterator operator++(int) {
            iterator t = *this;
            ++*this;
            return t;
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        friend class Children;
        iterator(const Doc* d, std::size_t i, std::size_t stop) : d_(d), i_(i), stop_(stop) {}
        const Doc* d_ = nullptr;
        std::size_t i_ = 0;
        std::size_t stop_ = 0;  // one past the parent's last descendant
    };
    iterator begin() const { return iterator(d_, first_, stop_); }
    iterator end() const { return iterator(d_, stop_, stop_); }
    bool empty() const { return first_ == stop_; }
    // Counts by walking: linear in the number of children.
    std::size_t size() const;
    std::size_t front() const { return first_; }

private:
    friend class Element;
    Children(const Doc* d, std::size_t first, std::size_t stop) : d_(d), first_(first), stop_(stop) {}
    const Doc* d_;
    std::size_t first_;
    std::size_t stop_;
};

// A parsed part, stored flat: element records of byte offsets into one shared
// copy of the source, one attribute array, and decoded texts only where the
// source bytes differ from them.
class Doc {
public:
    // In start-tag order; element 0 is the first element of the part.
    class Elements {
    public:
        std::size_t size() const { return d_->nodes_.size(); }
        bool empty() const { return d_->nodes_.empty(); }
        Element operator[](std::size_t i) const { return Element(d_, i); }
        Element front() const { return Element(d_, 0); }
        Element back() const { return Element(d_, size() - 1); }

        class iterator {
        public:
            using value_type = Element;
            using difference_type = std::ptrdiff_t;
            Element operator*() const { return Element(d_, i_); }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            iterator operator++(int) {
                iterator t = *this;
                ++i_;
                return t;
            }
            bool operator==(const iterator& o) const { return i_ == o.i_; }

        private:
            friend class Elements;
            iterator(const Doc* d, std::size_t i) : d_(d), i_(i) {}
            const Doc* d_ = nullptr;
            std::size_t i_ = 0;
        };
        iterator begin() const { return iterator(d_, 0); }
        iterator end() const { return iterator(d_, size()); }

    private:
        friend class Doc;
        explicit Elements(const Doc* d) : d_(d) {}
        const Doc* d_;
    };
    Elements elements() const { return Elements(this); }
    Element element(std::size_t i) const { return Element(this, i); }

    std::vector<std::size_t> descendants(std::size_t element, std::string_view name) const;
    std::vector<std::size_t> children_named(std::size_t element, std::string_view name) const;
    std::optional<std::size_t> child(std::size_t element, std::string_view name) const;
    // Element 0 when so named, else its first descendant of that name.
    std::optional<std::size_t> first(std::string_view name) const;
    // Texts of the descendants named `name`, concatenated in document order.
    std::string text_of(std::size_t element, std::string_view name) const;

private:
    friend class Element;
    friend class Element::Attrs;
    friend class Element::Children;
    friend class Element::Children::iterator;
    friend struct DocBuilder;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t start;
        std::uint32_t open_end;
        std::uint32_t close_start;
        std::uint32_t end;
        std::uint32_t parent;  // kNone for a top-level element
        std::uint32_t attrs;   // first attribute; the next node's first ends the run
    };
    struct Attr {
        std::uint32_t name;   // offset of the trimmed name; it runs to the '='
        std::uint32_t value;  // offset just past the opening quote
    };
    // A text or attribute value whose decoded bytes live in `decoded_`.
    struct Decoded {
        std::uint32_t owner;  // element or attribute index
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::string_view source() const { return *source_; }
    static const Decoded* find_owner(const std::vector<Decoded>& list, std::size_t owner);
    std::string_view name_of(std::size_t i) const;
    std::string_view attr_name(std::size_t a) const;
    std::string_view attr_value(std::size_t a) const;
    std::size_t attr_end(std::size_t i) const {
        return i + 1 < nodes_.size() ? nodes_[i + 1].attrs : attrs_.size();
    }
    // One past the last descendant of element i.
    std::size_t subtree_end(std::size_t i) const;

    std::shared_ptr<const std::string> source_;
    detail::Table<Node> nodes_;
    detail::Table<Attr> attrs_;
    std::vector<Decoded> texts_;   // by element, ascending
    std::vector<Decoded> values_;  // by attribute, ascending
    std::string decoded_;
};

// The tables of one document may hold at most this many bytes; a part that
// needs more is refused. Offsets are 32-bit, so a part holds less than 4 GiB.
inline constexpr std::uint64_t kTableBudget = std::uint64_t{2} << 30;

// Fails with "{part}: malformed XML ({detail})", invalid-input kind, or with
// "{part}: XML document too large ({detail})" beyond the budget.
std::expected<Doc, EngineError> parse(std::string_view text, std::string_view part,
                                      std::uint64_t table_budget = kTableBudget);
inline std::expected<Doc, EngineError> parse(base::ByteView bytes, std::string_view part,
                                             std::uint64_t table_budget = kTableBudget) {
    return parse(base::as_text(bytes), part, table_budget);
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
