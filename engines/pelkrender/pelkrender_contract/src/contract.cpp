#include "pelkrender_contract/budget.hpp"
#include "pelkrender_contract/engine.hpp"
#include "pelkrender_contract/request.hpp"

namespace pelkrender_contract {

std::optional<request::Format> request::parse(std::string_view s) {
    // Only names of 3, 4 or 25 bytes exist.
    if (s.size() != 3 && s.size() != 4 && s.size() != 25) return std::nullopt;
    if (s == "text/tab-separated-values") return Format::Tsv;
    return base::wire::parse<Format>(s);
}

std::string budget::raster_pixel_limit_text() {
    return "image-pixel-limit: output raster page exceeds " + std::to_string(kMaxRasterPixels) + " pixels";
}

std::string budget::to_string(Error e) {
    switch (e) {
        case Error::PageLimit: return std::string(engine::kPageLimitText);
        case Error::ImagePixelLimit: return raster_pixel_limit_text();
        case Error::CellLimit: return std::string(engine::kCellLimitText);
    }
    return {};
}

namespace engine {

std::string EngineError::to_string() const {
    switch (kind_) {
        case Kind::PdfFilterBudgetExceeded: return std::string(kPdfFilterBudgetText);
        case Kind::PageLimit: return std::string(kPageLimitText);
        case Kind::CellLimit: return std::string(kCellLimitText);
        default: return message_;
    }
}

std::string_view EngineError::code() const { return base::wire::name(kind_); }

int EngineError::exit_status() const {
    switch (kind_) {
        case Kind::Unsupported: return 4;
        case Kind::Internal: return 70;
        default: return 3;
    }
}

}  // namespace engine
}  // namespace pelkrender_contract
