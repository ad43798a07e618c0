#include "pelkxl_writer/model/shared_strings.hpp"

#include <functional>
#include <limits>
#include <random>

namespace pelkxl_writer::model::shared_strings {

namespace {

std::uint64_t random_seed() {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd();
}

}  // namespace

std::size_t SstBuilder::Hash::operator()(std::string_view s) const {
    return std::size_t(std::hash<std::string_view>{}(s) * (seed | 1));  // an odd random factor
}

SstBuilder::SstBuilder() : index_(0, Hash{random_seed()}, Eq{}) {}

SstBuilder::SstBuilder(const SstBuilder& other)
    : reference_count(other.reference_count), emitted_references(other.emitted_references),
      strings_(other.strings_), index_(0, Hash{random_seed()}, Eq{}), unique_bytes_(other.unique_bytes_) {
    rebuild_index();
}

SstBuilder& SstBuilder::operator=(const SstBuilder& other) {
    if (this != &other) {
        SstBuilder copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void SstBuilder::rebuild_index() {
    index_.clear();
    index_.reserve(strings_.size());
    std::uint32_t i = 0;
    for (const auto& s : strings_) index_.emplace(std::string_view(s), i++);
}

std::uint32_t SstBuilder::intern(std::string_view text) {
    ++reference_count;  // wraps at 2^32
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    const auto index = std::uint32_t(strings_.size());
    strings_.emplace_back(text);
    index_.emplace(std::string_view(strings_.back()), index);
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - unique_bytes_;
    unique_bytes_ = text.size() > room ? std::numeric_limits<std::uint64_t>::max() : unique_bytes_ + text.size();
    return index;
}

std::optional<std::uint32_t> SstBuilder::index_of(std::string_view text) const {
    if (auto it = index_.find(text); it != index_.end()) return it->second;
    return std::nullopt;
}

}  // namespace pelkxl_writer::model::shared_strings
