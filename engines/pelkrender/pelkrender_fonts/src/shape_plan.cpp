#include "pelkrender_fonts/shape_plan.hpp"

#include <cstring>

namespace pelkrender_fonts::shape_plan {

bool PlanKey::operator==(const PlanKey& o) const {
    if (!hb_segment_properties_equal(&props, &o.props) || features.size() != o.features.size()) return false;
    for (std::size_t i = 0; i < features.size(); ++i) {
        const hb_feature_t& a = features[i];
        const hb_feature_t& b = o.features[i];
        if (a.tag != b.tag || a.value != b.value || a.start != b.start || a.end != b.end) return false;
    }
    return true;
}

PlanCache::~PlanCache() {
    for (Entry& e : plans_) hb_shape_plan_destroy(e.plan);
}

std::vector<PlanKey> PlanCache::keys() const {
    std::lock_guard guard(lock_);
    std::vector<PlanKey> out;
    for (const Entry& e : plans_) out.push_back(e.key);
    return out;
}

void DefaultShaper::shape(hb_buffer_t* buffer, std::optional<hb_script_t> script,
                          std::span<const hb_feature_t> features) const {
    if (script) hb_buffer_set_script(buffer, *script);
    hb_buffer_guess_segment_properties(buffer);
    hb_segment_properties_t props;
    hb_buffer_get_segment_properties(buffer, &props);

    bool cacheable = features.size() <= PlanCache::kMaxFeatures;
    if (props.language != HB_LANGUAGE_INVALID) {
        const char* lang = hb_language_to_string(props.language);
        if (lang && std::strlen(lang) > PlanCache::kMaxLanguageBytes) cacheable = false;
    }

    hb_shape_plan_t* plan = nullptr;
    if (cacheable) {
        PlanCache& cache = face_->plans();
        std::lock_guard guard(cache.lock_);
        if (!cache.poisoned_) {
            try {
                PlanKey key{props, std::vector<hb_feature_t>(features.begin(), features.end())};
                for (const PlanCache::Entry& e : cache.plans_) {
                    if (e.key == key) {
                        plan = hb_shape_plan_reference(e.plan);
                        break;
                    }
                }
                if (!plan) {
                    hb_shape_plan_t* built =
                        hb_shape_plan_create2(hb_font_get_face(font_), &props, features.data(),
                                              static_cast<unsigned>(features.size()), nullptr, 0, nullptr);
                    if (cache.plans_.size() < PlanCache::kCapacity) {
                        cache.plans_.push_back({std::move(key), built});
                    } else {
                        PlanCache::Entry& victim = cache.plans_[cache.next_victim_];
                        hb_shape_plan_destroy(victim.plan);
                        victim = {std::move(key), built};
                        cache.next_victim_ = (cache.next_victim_ + 1) % PlanCache::kCapacity;
                    }
                    plan = hb_shape_plan_reference(built);
                }
            } catch (...) {
                // A failure while holding the lock turns the cache off for good.
                cache.poisoned_ = true;
                if (plan) hb_shape_plan_destroy(plan);
                plan = nullptr;
            }
        }
    }
    if (plan) {
        hb_shape_plan_execute(plan, font_, buffer, features.data(), static_cast<unsigned>(features.size()));
        hb_shape_plan_destroy(plan);
    } else {
        hb_shape(font_, buffer, features.data(), static_cast<unsigned>(features.size()));
    }
}

}  // namespace pelkrender_fonts::shape_plan
