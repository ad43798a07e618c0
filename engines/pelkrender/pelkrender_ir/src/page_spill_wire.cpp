// Value layer of the page spill: varints, tagged primitives, back-patched
// counts, duplicate-key sets and the wire validator.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "page_spill_detail.hpp"
#include "pelkrender_ir/backend/page_spill.hpp"

namespace pelkrender_ir::backend::page_spill {

namespace detail {

SpillError eof() { return SpillError{SpillErrorKind::UnexpectedEof, "page spill: truncated record"}; }
SpillError data_error(std::string message) { return SpillError{SpillErrorKind::InvalidData, std::move(message)}; }
SpillError record_error(std::string_view inner) {
    return data_error(fmt::format("page spill: record is not a page: {}", inner));
}
SpillError nesting_error(SpillErrorKind kind) {
    return SpillError{kind, fmt::format("page spill: value nests deeper than {} arrays/objects", kMaxDepth)};
}

}  // namespace detail

namespace {

void put_varint(base::Bytes& buf, std::uint64_t v) {
    while (v >= 0x80) {
        buf.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    buf.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

void encode_str(base::Bytes& buf, std::string_view s) {
    put_varint(buf, s.size());
    buf.insert(buf.end(), s.begin(), s.end());
}

void patch_varint(base::Bytes& buf, std::size_t offset, std::uint64_t count) {
    if (count < 0x80) {
        buf[offset] = static_cast<std::uint8_t>(count);
        return;
    }
    std::uint8_t tmp[10];
    std::size_t n = 0;
    std::uint64_t v = count;
    while (v >= 0x80) {
        tmp[n++] = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    tmp[n++] = static_cast<std::uint8_t>(v);
    buf[offset] = tmp[0];
    buf.insert(buf.begin() + static_cast<std::ptrdiff_t>(offset + 1), tmp + 1, tmp + n);
}

// ---- writer ----

void SpillSerializer::serialize_u64(std::uint64_t v) {
    out_->push_back(kTagUnsigned);
    put_varint(*out_, v);
}

void SpillSerializer::serialize_i64(std::int64_t v) {
    if (v >= 0) {
        serialize_u64(static_cast<std::uint64_t>(v));
        return;
    }
    out_->push_back(kTagZigZag);
    const std::uint64_t zig = (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
    put_varint(*out_, zig);
}

Status SpillSerializer::serialize_f64(double v) {
    if (!std::isfinite(v)) {
        const char* shown = std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
        return std::unexpected(
            SpillError{SpillErrorKind::InvalidInput, fmt::format("non-finite float {} cannot be spilled", shown)});
    }
    out_->push_back(kTagF64);
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out_->push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return {};
}

void SpillSerializer::serialize_str(std::string_view s) {
    out_->push_back(kTagString);
    encode_str(*out_, s);
}

std::expected<std::size_t, SpillError> SpillSerializer::open(std::uint8_t tag) {
    if (depth_ + 1 > kMaxDepth) return std::unexpected(detail::nesting_error(SpillErrorKind::InvalidInput));
    ++depth_;
    out_->push_back(tag);
    out_->push_back(0);
    return out_->size() - 1;
}

void SpillSerializer::end(std::size_t placeholder, std::uint64_t count) {
    patch_varint(*out_, placeholder, count);
    --depth_;
}

Status SpillSerializer::serialize_newtype_variant(std::string_view variant) {
    if (depth_ + 1 > kMaxDepth) return std::unexpected(detail::nesting_error(SpillErrorKind::InvalidInput));
    ++depth_;
    out_->push_back(kTagObject);
    out_->push_back(1);
    encode_str(*out_, variant);
    return {};
}

std::expected<std::size_t, SpillError> SpillSerializer::serialize_struct_variant(std::string_view variant) {
    if (depth_ + 2 > kMaxDepth) return std::unexpected(detail::nesting_error(SpillErrorKind::InvalidInput));
    ++depth_;
    out_->push_back(kTagObject);
    out_->push_back(1);
    encode_str(*out_, variant);
    return open(kTagObject);
}

// ---- reader ----

std::expected<std::uint8_t, SpillError> SpillDeserializer::byte() {
    if (pos_ >= input_.size()) return std::unexpected(detail::eof());
    return input_[pos_++];
}

std::expected<std::uint8_t, SpillError> SpillDeserializer::peek() const {
    if (pos_ >= input_.size()) return std::unexpected(detail::eof());
    return input_[pos_];
}

std::expected<std::uint64_t, SpillError> SpillDeserializer::varint() {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
        if (pos_ >= input_.size()) return std::unexpected(detail::eof());
        const std::uint8_t b = input_[pos_++];
        if (i == 9 && b > 1) return std::unexpected(detail::data_error("page spill: varint overflows u64"));
        value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return value;
    }
    return std::unexpected(detail::data_error("page spill: varint overflows u64"));
}

std::expected<double, SpillError> SpillDeserializer::f64_val() {
    if (remaining() < 8) {
        pos_ = input_.size();
        return std::unexpected(detail::eof());
    }
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(input_[pos_ + i]) << (8 * i);
    pos_ += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    if (!std::isfinite(v)) return std::unexpected(detail::data_error("page spill: non-finite float"));
    return v;
}

std::expected<std::string_view, SpillError> SpillDeserializer::str_slice() {
    auto len = varint();
    if (!len) return std::unexpected(std::move(len.error()));
    if (*len > remaining()) {
        pos_ = input_.size();
        return std::unexpected(detail::eof());
    }
    const std::string_view s(reinterpret_cast<const char*>(input_.data() + pos_), static_cast<std::size_t>(*len));
    pos_ += s.size();
    if (!base::utf8::valid(s)) return std::unexpected(detail::data_error("page spill: string is not UTF-8"));
    return s;
}

Status SpillDeserializer::open() {
    if (depth_ + 1 > kMaxDepth) return std::unexpected(detail::nesting_error(SpillErrorKind::InvalidData));
    ++depth_;
    return {};
}

// ---- duplicate keys ----

// Room a new hash set takes at most; it grows as keys arrive. Every open
// object holds a set whose buckets are zeroed at once, so a larger
// reservation would multiply with the nesting depth.
constexpr std::size_t kMaxReservedKeys = 1024;

SeenKeys::SeenKeys(std::size_t capacity_hint) {
    if (capacity_hint > kSmall) {
        large_ = std::make_unique<std::unordered_set<std::string_view>>();
        large_->reserve(std::min(capacity_hint, kMaxReservedKeys));
    }
}

bool SeenKeys::insert(std::string_view key) {
    if (large_) return large_->insert(key).second;
    const auto end = small_.begin() + static_cast<std::ptrdiff_t>(small_count_);
    if (std::find(small_.begin(), end, key) != end) return false;
    if (small_count_ == kSmall) {
        large_ = std::make_unique<std::unordered_set<std::string_view>>(small_.begin(), small_.end());
        return large_->insert(key).second;
    }
    small_[small_count_++] = key;
    return true;
}

// ---- wire validator ----

Status WireValidator::skip_value(SpillDeserializer& de, std::size_t depth) {
    struct Frame {
        std::uint64_t left;
        bool object;
        SeenKeys keys;
    };
    std::vector<Frame> stack;
    SpillDeserializer& r = de;
    std::size_t level = depth;
    auto fail = [](SpillError e) -> Status { return std::unexpected(std::move(e)); };
    bool first = true;
    while (first || !stack.empty()) {
        if (!first) {
            Frame& top = stack.back();
            if (top.left == 0) {
                stack.pop_back();
                --level;
                continue;
            }
            --top.left;
            if (top.object) {
                auto key = r.str_slice();
                if (!key) return fail(std::move(key.error()));
                if (!top.keys.insert(*key)) return fail(detail::data_error("page spill: duplicate object key"));
            }
        }
        first = false;
        auto tag = r.byte();
        if (!tag) return fail(std::move(tag.error()));
        switch (*tag) {
            case kTagNull:
            case kTagFalse:
            case kTagTrue:
                break;
            case kTagUnsigned:
            case kTagZigZag: {
                auto v = r.varint();
                if (!v) return fail(std::move(v.error()));
                break;
            }
            case kTagF64: {
                auto v = r.f64_val();
                if (!v) return fail(std::move(v.error()));
                break;
            }
            case kTagString: {
                auto v = r.str_slice();
                if (!v) return fail(std::move(v.error()));
                break;
            }
            case kTagArray:
            case kTagObject: {
                if (level + 1 > kMaxDepth) return fail(detail::nesting_error(SpillErrorKind::InvalidData));
                auto n = r.varint();
                if (!n) return fail(std::move(n.error()));
                ++level;
                const std::size_t hint = static_cast<std::size_t>(std::min<std::uint64_t>(*n, r.remaining()));
                stack.push_back(Frame{*n, *tag == kTagObject, SeenKeys(*tag == kTagObject ? hint : 0)});
                break;
            }
            default:
                return fail(detail::data_error(fmt::format("page spill: unknown value tag {}", *tag)));
        }
    }
    return {};
}

}  // namespace pelkrender_ir::backend::page_spill
