#include "base/zip_xml.hpp"

#include <algorithm>
#include <cstring>

namespace base::zip {

std::expected<ByteView, Error> EntryByteSource::peek() {
    if (error_) return std::unexpected(*error_);
    if (!peeked_) {
        peeked_ = true;
        head_.resize(peek_bytes_);
        std::size_t filled = 0;
        while (filled < head_.size()) {
            auto n = reader_.read(std::span<Byte>(head_).subspan(filled));
            if (!n) {
                error_ = n.error();
                head_.clear();
                return std::unexpected(*error_);
            }
            if (*n == 0) break;
            filled += *n;
        }
        head_.resize(filled);
    }
    return ByteView(head_).subspan(head_at_);
}

std::expected<std::size_t, std::string> EntryByteSource::read(std::span<Byte> out) {
    if (error_) return std::unexpected(error_->message);
    if (head_at_ < head_.size()) {
        const std::size_t n = std::min(out.size(), head_.size() - head_at_);
        std::memcpy(out.data(), head_.data() + head_at_, n);
        head_at_ += n;
        return n;
    }
    auto n = reader_.read(out);
    if (n) return *n;
    error_ = n.error();
    return std::unexpected(n.error().message);
}

}  // namespace base::zip
