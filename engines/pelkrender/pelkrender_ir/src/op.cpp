#include "pelkrender_ir/op.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelkrender_ir::op {

namespace {

bool is_integer(const nlohmann::json& v) { return v.is_number_integer(); }

// One level of strict equality: integers never equal floats, and floats
// compare with their sign (0.0 and -0.0 spill to different bytes). Containers
// of equal shape push their children; the walk keeps its own stack so deep
// payloads cannot exhaust the call stack.
bool strict_equal(const nlohmann::json& a, const nlohmann::json& b) {
    std::vector<std::pair<const nlohmann::json*, const nlohmann::json*>> stack{{&a, &b}};
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        if (is_integer(*x) || is_integer(*y)) {
            if (!is_integer(*x) || !is_integer(*y)) return false;
            const bool xu = x->is_number_unsigned();
            const bool yu = y->is_number_unsigned();
            if (xu && yu) {
                if (x->get<std::uint64_t>() != y->get<std::uint64_t>()) return false;
            } else if (!xu && !yu) {
                if (x->get<std::int64_t>() != y->get<std::int64_t>()) return false;
            } else {
                const nlohmann::json* u = xu ? x : y;
                const nlohmann::json* s = xu ? y : x;
                const std::int64_t sv = s->get<std::int64_t>();
                if (sv < 0 || static_cast<std::uint64_t>(sv) != u->get<std::uint64_t>()) return false;
            }
            continue;
        }
        if (x->type() != y->type()) return false;
        switch (x->type()) {
            case nlohmann::json::value_t::number_float: {
                const double p = x->get<double>();
                const double q = y->get<double>();
                if (!(p == q && std::signbit(p) == std::signbit(q))) return false;
                break;
            }
            case nlohmann::json::value_t::array: {
                if (x->size() != y->size()) return false;
                for (std::size_t i = 0; i < x->size(); ++i) stack.emplace_back(&(*x)[i], &(*y)[i]);
                break;
            }
            case nlohmann::json::value_t::object: {
                if (x->size() != y->size()) return false;
                auto xi = x->begin();
                auto yi = y->begin();
                for (; xi != x->end(); ++xi, ++yi) {
                    if (xi.key() != yi.key()) return false;
                    stack.emplace_back(&xi.value(), &yi.value());
                }
                break;
            }
            default:
                if (*x != *y) return false;
                break;
        }
    }
    return true;
}

}  // namespace

UnknownOp::UnknownOp() = default;

UnknownOp::UnknownOp(std::string kind_name, nlohmann::json payload)
    : kind(std::move(kind_name)), payload_(std::make_unique<nlohmann::json>(std::move(payload))) {}

UnknownOp::UnknownOp(const UnknownOp& other)
    : kind(other.kind),
      payload_(other.payload_ ? std::make_unique<nlohmann::json>(*other.payload_) : nullptr) {}

UnknownOp::UnknownOp(UnknownOp&& other) noexcept = default;

UnknownOp& UnknownOp::operator=(const UnknownOp& other) {
    if (this != &other) {
        UnknownOp copy(other);
        *this = std::move(copy);
    }
    return *this;
}

UnknownOp& UnknownOp::operator=(UnknownOp&& other) noexcept = default;

UnknownOp::~UnknownOp() = default;

const nlohmann::json& UnknownOp::payload() const {
    static const nlohmann::json null_payload;
    return payload_ ? *payload_ : null_payload;
}

nlohmann::json& UnknownOp::payload() {
    if (!payload_) payload_ = std::make_unique<nlohmann::json>();
    return *payload_;
}

bool UnknownOp::operator==(const UnknownOp& other) const {
    return kind == other.kind && strict_equal(payload(), other.payload());
}

std::string_view kind_name(const Op& op) {
    if (const auto* unknown = std::get_if<UnknownOp>(&op)) return unknown->kind;
    return base::wire::Names<Op>::list[op.index()];
}

// Written out member by member: clang 16 crashes on the defaulted form.
bool Group::operator==(const Group& other) const {
    return transform == other.transform && clip == other.clip && opacity == other.opacity &&
           blend_mode == other.blend_mode && isolated == other.isolated && knockout == other.knockout &&
           soft_mask == other.soft_mask && blend_space == other.blend_space && structure == other.structure &&
           static_cast<const std::vector<Op>&>(ops) == static_cast<const std::vector<Op>&>(other.ops);
}

namespace {

// Collects the nested parts of groups so they can be freed one level at a time.
struct Dismantler {
    std::vector<OpList> lists;
    std::vector<std::unique_ptr<SoftMask>> masks;

    void take(Group& g) {
        if (!g.ops.empty()) lists.push_back(std::move(g.ops));
        if (g.soft_mask) masks.push_back(g.soft_mask.release());
    }
    void take_nested(OpList& list) {
        for (Op& o : list)
            if (auto* g = std::get_if<Group>(&o)) take(*g);
    }
    // Each list or mask freed here holds no nested groups or masks any more,
    // so its own destruction goes no deeper than one level.
    void run() {
        while (!lists.empty() || !masks.empty()) {
            if (!lists.empty()) {
                OpList list = std::move(lists.back());
                lists.pop_back();
                take_nested(list);
            } else {
                std::unique_ptr<SoftMask> mask = std::move(masks.back());
                masks.pop_back();
                take(mask->group);
            }
        }
    }
};

bool has_nesting(const OpList& list) {
    for (const Op& o : list) {
        if (const auto* g = std::get_if<Group>(&o); g && (!g->ops.empty() || g->soft_mask)) return true;
    }
    return false;
}

}  // namespace

OpList::~OpList() {
    if (!has_nesting(*this)) return;
    Dismantler d;
    d.take_nested(*this);
    d.run();
}

void box_dispose(std::unique_ptr<SoftMask>& mask) noexcept {
    if (!mask) return;
    Dismantler d;
    d.masks.push_back(std::move(mask));
    d.run();
}

}  // namespace pelkrender_ir::op
