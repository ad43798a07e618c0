#include "pelkdocx_render/comments.hpp"

#include "base/debug_text.hpp"

namespace pelkdocx_render::comments {

std::string CommentModeError::to_string() const {
    return "unknown comment mode " + base::debug_quoted(text) + ": expected annotations, balloons, or none";
}

std::expected<CommentMode, CommentModeError> from_str(std::string_view text) {
    if (auto mode = base::wire::parse<CommentMode>(text)) return *mode;
    return std::unexpected(CommentModeError{std::string(text)});
}

}  // namespace pelkdocx_render::comments
