#include "pelkxl_biff8/error.hpp"

namespace pelkxl_biff8 {

Error Error::format(std::string_view detail) {
    std::string text = "BIFF8 format error: ";
    text.append(detail);
    return Error{std::move(text)};
}

}  // namespace pelkxl_biff8
