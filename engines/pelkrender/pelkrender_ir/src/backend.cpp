#include "pelkrender_ir/backend.hpp"

#include <fmt/format.h>

namespace pelkrender_ir::backend {

std::string unknown_op_message(std::string_view kind) {
    return fmt::format("op kind {} from a newer minor IR version was not painted", kind);
}

}  // namespace pelkrender_ir::backend
