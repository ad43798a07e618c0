#pragma once
// How a word-processing render shows the document's comments.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/wire.hpp"

namespace pelkdocx_render::comments {

enum class CommentMode : std::uint8_t { None, Annotations, Balloons };

struct CommentModeError {
    std::string text;  // the refused text
    std::string to_string() const;
};

// Exact lower-case names only: "none", "annotations", "balloons".
std::expected<CommentMode, CommentModeError> from_str(std::string_view text);

}  // namespace pelkdocx_render::comments

namespace base::wire {
template <>
struct Names<pelkdocx_render::comments::CommentMode> {
    static constexpr std::array<std::string_view, 3> list{"none", "annotations", "balloons"};
};
}  // namespace base::wire
