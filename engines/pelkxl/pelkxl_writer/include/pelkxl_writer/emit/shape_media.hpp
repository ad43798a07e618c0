#pragma once
// Binding the media of a drawing shape (picture fill, pictures of the retained
// text body, picture bullets) to the drawing's relationship ids.
#include <deque>
#include <expected>
#include <string>

#include "pelkxl_writer/model/drawing.hpp"

namespace pelkxl_writer::emit::drawings {

// Hands out the ids from the front of `ids`, one per media reference of the
// shape and its group children in document order, and writes each into its
// place; bound images are released. The shape is a copy made for writing: on
// failure it may be partly bound.
std::expected<void, std::string> bind_shape_media_relationships(model::drawing::DrawingShape& shape,
                                                                 std::deque<std::string>& ids);

}  // namespace pelkxl_writer::emit::drawings
