#include "pelkxl_reader/workbook_bytes.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelkxl_reader::workbook_bytes {

std::string SharedWorkbookBytes::debug_text() const {
    return "SharedBytes(" + std::to_string(bytes_ ? bytes_->size() : 0) + ")";
}

base::ByteView BookSource::view() const {
    if (const auto* b = std::get_if<base::SharedBytes>(&holder)) return *b ? base::ByteView(**b) : base::ByteView();
    const auto& object = std::get<std::shared_ptr<const WorkbookBytes>>(holder);
    return object ? object->bytes() : base::ByteView();
}

ZipSource::ZipSource(base::SharedBytes bytes) : bytes_(std::move(bytes)) {}
ZipSource::ZipSource(std::shared_ptr<const WorkbookBytes> object) : object_(std::move(object)) {}

std::shared_ptr<ZipSource> ZipSource::over(const BookSource& source) {
    if (const auto* b = std::get_if<base::SharedBytes>(&source.holder)) return std::make_shared<ZipSource>(*b);
    return std::make_shared<ZipSource>(std::get<std::shared_ptr<const WorkbookBytes>>(source.holder));
}

base::ByteView ZipSource::view() const {
    if (object_) return object_->bytes();
    return bytes_ ? base::ByteView(*bytes_) : base::ByteView();
}

std::optional<base::ByteView> ZipSource::contiguous() const {
    if (object_) return std::nullopt;
    return view();
}

std::size_t ZipSource::read(std::span<base::Byte> out) const {
    const base::ByteView v = view();
    const std::uint64_t start = std::min<std::uint64_t>(position_, v.size());
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(v.size() - start, out.size()));
    if (n == 1) {
        out[0] = v[static_cast<std::size_t>(start)];
    } else if (n > 0) {
        std::memcpy(out.data(), v.data() + start, n);
    }
    if (object_ && n > 0) {
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        consumed_ = consumed_ > kMax - n ? kMax : consumed_ + n;
        const std::uint64_t end = start + n;
        if (!window_) {
            window_.emplace(start, end);
        } else {
            window_->first = std::min(window_->first, start);
            window_->second = std::max(window_->second, end);
        }
        if (consumed_ >= kReleaseThreshold) {
            const auto [from, to] = *window_;
            consumed_ = 0;
            window_.reset();
            object_->release_range(from, to);
        }
    }
    position_ += n;
    return n;
}

std::expected<std::uint64_t, IoError> ZipSource::seek(SeekFrom from) const {
    if (from.origin == SeekFrom::Origin::Start) {
        position_ = from.position;
        return position_;
    }
    const std::uint64_t base = from.origin == SeekFrom::Origin::End ? view().size() : position_;
    std::uint64_t next = 0;
    if (from.delta >= 0) {
        const auto d = static_cast<std::uint64_t>(from.delta);
        if (base > std::numeric_limits<std::uint64_t>::max() - d) return std::unexpected(IoError::invalid_seek());
        next = base + d;
    } else {
        const std::uint64_t d = std::uint64_t{0} - static_cast<std::uint64_t>(from.delta);
        if (d > base) return std::unexpected(IoError::invalid_seek());
        next = base - d;
    }
    position_ = next;
    return position_;
}

std::expected<void, base::zip::Error> ZipSource::read_at(std::uint64_t offset, std::span<base::Byte> out) const {
    position_ = offset;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t n = read(out.subspan(done));
        if (n == 0) return std::unexpected(base::zip::Error::invalid("read past the end of the archive"));
        done += n;
    }
    return {};
}

std::expected<std::array<base::Byte, 6>, IoError> read_signature_and_length(const ZipSource& source,
                                                                            std::uint64_t offset) {
    std::array<base::Byte, 6> out{};
    if (!source.read_at(offset, out)) return std::unexpected(IoError::invalid_zip_directory());
    return out;
}

}  // namespace pelkxl_reader::workbook_bytes
