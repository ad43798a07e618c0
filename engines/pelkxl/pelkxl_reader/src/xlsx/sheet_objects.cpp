#include "pelkxl_reader/xlsx/sheet_objects.hpp"

#include <utility>

namespace pelkxl_reader::xlsx::sheet_objects {

models::drawing_models::ShapeInfo unsupported_shape(std::string feature, models::drawing_models::DrawingAnchor anchor,
                                                    std::string rendering_feature) {
    models::drawing_models::ShapeInfo shape;
    shape.kind = "unsupported";
    shape.name = std::move(feature);
    shape.omitted_features.push_back(std::move(rendering_feature));
    shape.anchor = std::move(anchor);
    return shape;
}

}  // namespace pelkxl_reader::xlsx::sheet_objects
