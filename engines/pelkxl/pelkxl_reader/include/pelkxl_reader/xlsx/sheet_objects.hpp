#pragma once
// Records of the sheet object reader shared with the worksheet readers.
#include <string>

#include "pelkxl_reader/xlsx/models/drawing_models.hpp"

namespace pelkxl_reader::xlsx::sheet_objects {

// A placeholder for an object that is not read: kind "unsupported", name
// `feature`, the one omitted feature `rendering_feature`, at `anchor`.
models::drawing_models::ShapeInfo unsupported_shape(std::string feature, models::drawing_models::DrawingAnchor anchor,
                                                    std::string rendering_feature);

}  // namespace pelkxl_reader::xlsx::sheet_objects
