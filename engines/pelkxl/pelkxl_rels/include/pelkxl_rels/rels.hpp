#pragma once
// The relationships of one source part (the "_rels/<name>.rels" part of an
// OOXML package): parsing, lookups, id allocation and writing back, plus the
// naming rule of relationships parts and target resolution.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelkxl_rels {

inline constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view kStrictPackageRelationshipsNamespace =
    "http://purl.oclc.org/ooxml/package/relationships";

// The id of one relationship; compares by exact bytes.
class RelId {
public:
    RelId() = default;
    explicit RelId(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    // The number after "rId": an optional '+', then decimal digits only
    // (leading zeros allowed), within 32 bits.
    std::optional<std::uint32_t> numeric_suffix() const;

    friend bool operator==(const RelId&, const RelId&) = default;
    friend bool operator==(const RelId& a, std::string_view b) { return a.text_ == b; }

private:
    std::string text_;
};

enum class TargetMode : std::uint8_t { Internal, External };

// Within a graph, the type and target are held by the graph: valid while
// it lives and is not assigned to.
struct Relationship {
    RelId id;
    std::string_view rel_type;
    std::string_view target;  // as written
    TargetMode target_mode = TargetMode::Internal;

    friend bool operator==(const Relationship&, const Relationship&) = default;
};

class RelsGraph {
public:
    RelsGraph() = default;  // empty, next id rId1
    RelsGraph(const RelsGraph& other);
    RelsGraph& operator=(const RelsGraph& other);
    RelsGraph(RelsGraph&&) noexcept = default;
    RelsGraph& operator=(RelsGraph&&) noexcept = default;

    // Every element named `Relationship` (any prefix, anywhere) that has Id,
    // Type and Target; an error text for markup the reader refuses, a bad
    // TargetMode or a markup-compatibility refusal.
    static std::expected<RelsGraph, std::string> parse(std::string_view xml);

    // The relationships part. Values are XML-escaped, tab, LF and CR written
    // as character references; a value holding a character XML 1.0 cannot
    // carry (other C0 controls, U+FFFE, U+FFFF, bytes that are not UTF-8) is
    // refused with an error text.
    std::expected<std::string, std::string> serialize() const;

    // Appends a relationship under "rId<next_id>" and returns that id; an
    // internal error once the counter is exhausted (next_id 4294967295).
    std::expected<RelId, std::string> add(std::string_view rel_type, std::string_view target, TargetMode mode);
    // Appends a relationship under the caller's id; an internal error, the
    // graph unchanged, when the id is already present.
    std::expected<void, std::string> add_with_id(RelId id, std::string_view rel_type, std::string_view target,
                                                 TargetMode mode);

    // The first relationship with the id; valid until the graph changes.
    const Relationship* get(std::string_view id) const;
    // Every relationship of exactly that type, in graph order.
    std::vector<const Relationship*> find_by_type(std::string_view rel_type) const;

    const std::vector<Relationship>& rels() const { return rels_; }
    std::uint32_t next_id() const { return next_id_; }

    friend bool operator==(const RelsGraph& a, const RelsGraph& b) {
        return a.rels_ == b.rels_ && a.next_id_ == b.next_id_;
    }

private:
    // The relationships' texts: copied into blocks that never move, the few
    // distinct types kept once each.
    class Texts {
    public:
        Texts() = default;
        Texts(Texts&& other) noexcept;
        Texts& operator=(Texts&& other) noexcept;
        std::string_view keep(std::string_view text);
        std::string_view keep_type(std::string_view type);

    private:
        std::vector<std::unique_ptr<char[]>> blocks_;
        char* free_ = nullptr;
        std::size_t left_ = 0;
        std::vector<std::string_view> types_;
    };

    void append(RelId id, std::string_view rel_type, std::string_view target, TargetMode mode);

    std::vector<Relationship> rels_;
    std::uint32_t next_id_ = 1;
    Texts texts_;
};

// "dir/_rels/name.rels" for "dir/name", "_rels/name.rels" for a name without
// '/'; none for the empty name and "[Content_Types].xml".
std::optional<std::string> rels_path_for(std::string_view part_name);

// The part name a relative or absolute internal target denotes from the
// source folder `base` (empty for the package relationships): "." and empty
// segments dropped, ".." stopping at the root, then percent-decoded fully
// when that succeeds. Never starts or ends with '/'.
std::string resolve_target(std::string_view base, std::string_view target);

}  // namespace pelkxl_rels
