#pragma once
// Byte ranges of the direct children of one container element, kept up to
// date across splices.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelkrender_agent::xml_blocks {

using pelkrender_contract::engine::EngineError;

struct Block {
    std::string name;       // tag name as written
    std::size_t start = 0;  // the child's '<'
    std::size_t end = 0;    // just past its end tag or "/>"

    friend bool operator==(const Block&, const Block&) = default;
};

struct BlockDelta {
    std::size_t first = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
    std::int64_t shift = 0;
    bool rebuilt = false;

    friend bool operator==(const BlockDelta&, const BlockDelta&) = default;
};

struct BlockIndex {
    std::string container;
    std::vector<Block> blocks;
    std::size_t content_start = 0;  // just past the container's start tag
    std::size_t content_end = 0;    // the '<' of its end tag (content_start when self-closing)
};

// Fails with "{part}: malformed XML ({detail})" or "{part}: missing {container} element".
std::expected<BlockIndex, EngineError> build(std::string_view text, std::string_view part, std::string_view container);
inline std::expected<BlockIndex, EngineError> build(base::ByteView text, std::string_view part,
                                                    std::string_view container) {
    return build(base::as_text(text), part, container);
}

// `new_text` is the old text with [start, old_end) replaced by `new_len` bytes.
// Fails only when a rebuild fails; the index is then unchanged.
std::expected<BlockDelta, EngineError> apply_splice(BlockIndex& index, std::string_view new_text, std::string_view part,
                                                    std::size_t start, std::size_t old_end, std::size_t new_len);
inline std::expected<BlockDelta, EngineError> apply_splice(BlockIndex& index, base::ByteView new_text,
                                                           std::string_view part, std::size_t start,
                                                           std::size_t old_end, std::size_t new_len) {
    return apply_splice(index, base::as_text(new_text), part, start, old_end, new_len);
}

// Checks the attribute text of a start tag; the fault's detail text, or nothing.
std::optional<std::string_view> check_attribute_text(std::string_view attrs);

}  // namespace pelkrender_agent::xml_blocks
