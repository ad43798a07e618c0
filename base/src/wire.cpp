#include "base/wire.hpp"

namespace base::wire {

std::string expected_list(std::span<const std::string_view> names) {
    std::string out;
    auto quoted = [&out](std::string_view n) {
        out += '`';
        out += n;
        out += '`';
    };
    switch (names.size()) {
        case 0:
            return "there are no variants";
        case 1:
            quoted(names[0]);
            return out;
        case 2:
            quoted(names[0]);
            out += " or ";
            quoted(names[1]);
            return out;
        default:
            out += "one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) out += ", ";
                quoted(names[i]);
            }
            return out;
    }
}

}  // namespace base::wire
