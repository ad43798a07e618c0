#pragma once
// The workbook's shared-string table: strings in first-interned order, an
// index from text to position, and the reference counts the
// sharedStrings part writes.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelkxl_writer::model::shared_strings {

class SstBuilder {
public:
    SstBuilder();
    SstBuilder(const SstBuilder& other);
    SstBuilder& operator=(const SstBuilder& other);
    SstBuilder(SstBuilder&&) noexcept = default;
    SstBuilder& operator=(SstBuilder&&) noexcept = default;

    // Index of the string, appended when new; counts one reference.
    std::uint32_t intern(std::string_view text);
    // Index of an equal stored string; changes nothing.
    std::optional<std::uint32_t> index_of(std::string_view text) const;

    const std::deque<std::string>& strings() const { return strings_; }
    std::size_t size() const { return strings_.size(); }  // uniqueCount
    std::uint64_t unique_bytes() const { return unique_bytes_; }

    std::uint32_t reference_count = 0;     // count; intern calls so far (wrapping)
    std::uint32_t emitted_references = 0;  // what the last emission added

private:
    struct Hash {
        std::uint64_t seed = 0;
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const;
    };
    struct Eq {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    void rebuild_index();

    // A deque keeps every stored string in place, so the index's keys can
    // view them; a copy rebuilds the index over its own strings.
    std::deque<std::string> strings_;
    std::unordered_map<std::string_view, std::uint32_t, Hash, Eq> index_;
    std::uint64_t unique_bytes_ = 0;
};

}  // namespace pelkxl_writer::model::shared_strings
