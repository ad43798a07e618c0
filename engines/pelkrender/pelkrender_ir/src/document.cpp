#include "pelkrender_ir/document.hpp"

#include <fmt/format.h>

namespace pelkrender_ir::document {

std::string to_string(IrVersion v) { return fmt::format("{}.{}", v.major, v.minor); }

std::string ir_locator(std::size_t page, std::span<const LocatorStep> steps) {
    std::string out = fmt::format("page[{}]", page);
    for (const LocatorStep& step : steps) {
        if (const auto* op = std::get_if<OpStep>(&step)) {
            fmt::format_to(std::back_inserter(out), "/op[{}]", op->index);
        } else if (std::holds_alternative<SoftMaskStep>(step)) {
            out += "/soft_mask";
        } else {
            fmt::format_to(std::back_inserter(out), "/clip/run[{}]", std::get<ClipRunStep>(step).index);
        }
    }
    return out;
}

}  // namespace pelkrender_ir::document
