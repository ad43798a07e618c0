#pragma once
// A set of borrowed texts with a fixed capacity, open addressing and linear
// probing: no allocation per insertion, so a guard pass over many entry names
// allocates its three sets once.
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace pelkxl_rels::detail {

class ViewSet {
public:
    // Room for `count` texts; the table never grows.
    explicit ViewSet(std::size_t count) : slots_(std::bit_ceil(count * 2 + 2)), mask_(slots_.size() - 1) {}

    static std::size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

    // False when an equal text is already present. At most `count` insertions.
    bool insert(std::string_view text, std::size_t h) {
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (s.size_plus_one == 0) {
                s = Slot{text.data(), text.size() + 1, h};
                return true;
            }
            if (s.hash == h && s.size_plus_one == text.size() + 1 &&
                (text.empty() || std::memcmp(s.data, text.data(), text.size()) == 0)) {
                return false;
            }
        }
    }

    bool contains(std::string_view text, std::size_t h) const {
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.size_plus_one == 0) return false;
            if (s.hash == h && s.size_plus_one == text.size() + 1 &&
                (text.empty() || std::memcmp(s.data, text.data(), text.size()) == 0)) {
                return true;
            }
        }
    }

private:
    struct Slot {
        const char* data = nullptr;
        std::size_t size_plus_one = 0;  // 0: empty slot
        std::size_t hash = 0;
    };
    std::vector<Slot> slots_;
    std::size_t mask_;
};

}  // namespace pelkxl_rels::detail
