#pragma once
// Shaping of one run with one face, reusing shaping plans through a small
// per-face cache.
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include <hb.h>

#include "pelkrender_fonts/face.hpp"

namespace pelkrender_fonts::shape_plan {

// What a plan was built for.
struct PlanKey {
    hb_segment_properties_t props{};
    std::vector<hb_feature_t> features;
    bool operator==(const PlanKey& o) const;
};

class PlanCache {
public:
    static constexpr std::size_t kCapacity = 16;
    static constexpr std::size_t kMaxFeatures = 32;
    static constexpr std::size_t kMaxLanguageBytes = 8;

    PlanCache() { plans_.reserve(kCapacity); }
    PlanCache(const PlanCache&) = delete;
    PlanCache& operator=(const PlanCache&) = delete;
    ~PlanCache();

    // The keys of the kept plans, in list order.
    std::vector<PlanKey> keys() const;

private:
    friend class DefaultShaper;
    struct Entry {
        PlanKey key;
        hb_shape_plan_t* plan;
    };
    mutable std::mutex lock_;
    bool poisoned_ = false;
    std::vector<Entry> plans_;
    std::size_t next_victim_ = 0;
};

class DefaultShaper {
public:
    explicit DefaultShaper(const FontFace& face) : font_(face.shaping_font()), face_(&face) {}

    // Shapes the text of `buffer` in place: afterwards it holds glyph ids,
    // clusters and positions in font units.
    void shape(hb_buffer_t* buffer, std::optional<hb_script_t> script, std::span<const hb_feature_t> features) const;

private:
    hb_font_t* font_;
    const FontFace* face_;
};

}  // namespace pelkrender_fonts::shape_plan

namespace pelkrender_fonts {
using shape_plan::DefaultShaper;
}  // namespace pelkrender_fonts
