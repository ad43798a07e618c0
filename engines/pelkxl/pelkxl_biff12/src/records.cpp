#include "pelkxl_biff12/records.hpp"

namespace pelkxl_biff12 {

namespace {
constexpr const char* kUnexpectedEnd = "unexpected end of records";
}

std::expected<std::uint32_t, std::string> read_record_len(base::ByteView data, std::size_t& pos) {
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= data.size()) {
            pos = data.size();
            return std::unexpected(std::string(kUnexpectedEnd));
        }
        const std::uint8_t b = data[pos++];
        if (i == 3 && (b & 0x80) != 0) return std::unexpected(std::string("record length varint too long"));
        len |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) break;
    }
    return len;
}

std::optional<std::expected<Record, std::string>> Records::next() {
    if (pos_ >= data_.size()) return std::nullopt;
    std::uint16_t type = data_[pos_++];
    if ((type & 0x80) != 0) {
        if (pos_ >= data_.size()) return std::unexpected(std::string(kUnexpectedEnd));
        type = static_cast<std::uint16_t>((type & 0x7F) | ((data_[pos_++] & 0x7F) << 7));
    }
    auto len = read_record_len(data_, pos_);
    if (!len) return std::unexpected(std::move(len.error()));
    const std::size_t remaining = data_.size() - pos_;
    if (*len > remaining) {
        pos_ = data_.size();
        return std::unexpected(std::string("truncated record payload"));
    }
    Record rec{type, data_.subspan(pos_, *len)};
    pos_ += *len;
    return rec;
}

}  // namespace pelkxl_biff12
