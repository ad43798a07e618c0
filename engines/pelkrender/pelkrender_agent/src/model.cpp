// Model storage, the builder with its address composition, memo answers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "model_data.hpp"
#include "model_internal.hpp"
#include "base/numtext.hpp"

namespace pelkrender_agent::model {

using detail::Field;
using detail::kNone;
using detail::ModelData;
using detail::Rec;

// ---- escaping ----

namespace {
bool needs_escape(unsigned char c, bool first) {
    return c < 0x20 || c == '%' || c == '/' || (first && (c == '#' || c == '@' || c == '~'));
}

// Appends the escaped name to `out`, sized in a first pass.
void escape_append(std::string& out, std::string_view name) {
    std::size_t len = 0;
    for (std::size_t i = 0; i < name.size(); ++i) len += needs_escape(static_cast<unsigned char>(name[i]), i == 0) ? 3 : 1;
    if (len == name.size()) {
        out.append(name);
        return;
    }
    std::size_t at = out.size();
    out.resize(at + len);
    static constexpr char kHex[] = "0123456789ABCDEF";
    char* p = out.data() + at;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (needs_escape(c, i == 0)) {
            *p++ = '%';
            *p++ = kHex[c >> 4];
            *p++ = kHex[c & 0xF];
        } else {
            *p++ = static_cast<char>(c);
        }
    }
}
}  // namespace

std::string escape_name(std::string_view name) {
    std::string out;
    escape_append(out, name);
    return out;
}

bool operator<(const GroupKey& a, const GroupKey& b) {
    if (a.parent != b.parent) {
        if (!a.parent) return true;
        if (!b.parent) return false;
        return *a.parent < *b.parent;
    }
    return a.seg.view() < b.seg.view();
}

// ---- builder ----

namespace detail {

namespace {
std::uint64_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
}  // namespace

// Open-addressing set of node indices keyed by one text field of the node;
// counts occurrences per key. Holds no copies of the texts.
class KeySet {
public:
    // Finds `key`; when absent records node `idx` (about to hold that key).
    // Returns the occurrence count of the key after this call (with
    // count_existing false, 1 for a new key and 2 for a known one).
    std::uint32_t bump(const ModelData& d, Field f, std::string_view key, std::uint32_t idx, bool count_existing) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        const std::uint64_t h = text_hash(key);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = h & mask;; at = (at + 1) & mask) {
            Slot& sl = slots_[at];
            if (sl.node == kNone) {
                sl = {idx, tag, 1, static_cast<std::uint32_t>(h)};
                ++size_;
                return 1;
            }
            if (sl.tag == tag && d.field(sl.node, f) == key) {
                if (!count_existing) return 2;
                return ++sl.count;
            }
        }
    }

    std::size_t capacity() const { return slots_.size(); }
    void clear() {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        size_ = 0;
    }

private:
    struct Slot {
        std::uint32_t node = kNone;
        std::uint32_t tag = 0;  // high half of the key's hash
        std::uint32_t count = 0;
        std::uint32_t low = 0;  // low half, for rehashing without reading the texts
    };
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        std::size_t mask = slots_.size() - 1;
        for (const Slot& sl : old) {
            if (sl.node == kNone) continue;
            std::size_t at = sl.low & mask;
            while (slots_[at].node != kNone) at = (at + 1) & mask;
            slots_[at] = sl;
        }
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

struct GroupSpill {
    KeySet fp_counts;
    KeySet ids;
    KeySet names;

    bool small() const { return fp_counts.capacity() + ids.capacity() + names.capacity() <= 256; }
    void clear() {
        fp_counts.clear();
        ids.clear();
        names.clear();
    }
};

struct GroupState {
    static constexpr std::uint8_t kSpilled = 0xFF;
    std::uint32_t count = 0;
    std::uint32_t recent_ids[4] = {};
    std::uint32_t recent_names[4] = {};
    std::uint8_t ids_len = 0;
    std::uint8_t names_len = 0;
    bool singleton_seen = false;
    std::unique_ptr<GroupSpill> spill;

    GroupSpill& spilled() {
        if (!spill) spill = std::make_unique<GroupSpill>();
        return *spill;
    }
};

class Builder {
public:
    std::shared_ptr<ModelData> d = std::make_shared<ModelData>();

    Builder() {
        d->part_lists.emplace_back();
        d->part_sets.emplace_back();
        d->part_refs.emplace_back(0, 0);
    }

    std::expected<std::size_t, OpError> push(const Node& n, NodeValue* movable);
    void seal(std::optional<std::size_t> parent, std::string_view seg);

private:
    using Groups = std::unordered_map<std::uint64_t, GroupState>;
    struct WordCache {
        const char* p = nullptr;
        std::size_t n = 0;
        std::uint16_t id = 0;
    };

    std::expected<std::uint16_t, OpError> word(base::StaticText t);
    bool duplicate(GroupState& g, std::uint32_t idx, const std::string& key, Field f);
    std::uint32_t part_ref(const Node& n);

    std::unordered_map<std::string_view, std::uint16_t> word_ids_;
    WordCache word_cache_[16];
    std::unordered_map<std::string, std::uint32_t> list_ids_;
    std::unordered_map<const void*, std::uint32_t> set_ids_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> ref_ids_;
    const void* last_set_ = nullptr;
    std::uint32_t last_ref_ = 0;
    Groups groups_;
    Groups::node_type cur_;
    Groups::node_type spare_;  // a sealed group's handle, reused for the next fresh group
    std::string scratch_;
};

std::expected<std::uint16_t, OpError> Builder::word(base::StaticText t) {
    auto& c = word_cache_[(reinterpret_cast<std::uintptr_t>(t.data()) >> 3) & 15];
    if (c.p == t.data() && c.n == t.size()) return c.id;
    auto it = word_ids_.find(t.view());
    std::uint16_t id;
    if (it != word_ids_.end()) {
        id = it->second;
    } else {
        if (d->words.size() >= 0xFFFF) return std::unexpected(OpError::internal("model: too many distinct node words"));
        id = static_cast<std::uint16_t>(d->words.size());
        d->words.push_back(t);
        word_ids_.emplace(t.view(), id);
    }
    c = {t.data(), t.size(), id};
    return id;
}

bool Builder::duplicate(GroupState& g, std::uint32_t idx, const std::string& key, Field f) {
    const bool ids = f == detail::kIdKey;
    std::uint8_t& len = ids ? g.ids_len : g.names_len;
    std::uint32_t* recent = ids ? g.recent_ids : g.recent_names;
    if (len != GroupState::kSpilled && len < 4) {
        for (std::uint8_t k = 0; k < len; ++k)
            if (d->field(recent[k], f) == key) return true;
        recent[len++] = idx;
        return false;
    }
    KeySet& set = ids ? g.spilled().ids : g.spilled().names;
    if (len != GroupState::kSpilled) {
        for (std::uint8_t k = 0; k < len; ++k) set.bump(*d, f, d->field(recent[k], f), recent[k], false);
        len = GroupState::kSpilled;
    }
    return set.bump(*d, f, key, idx, false) > 1;
}

std::uint32_t Builder::part_ref(const Node& n) {
    if (n.parts.empty() && !n.part_set) return 0;
    if (n.parts.empty() && n.part_set.get() == last_set_) return last_ref_;
    std::uint32_t list = 0;
    if (!n.parts.empty()) {
        std::string key;
        for (const auto& p : n.parts) {
            key += base::numtext::integer(static_cast<std::uint64_t>(p.size()));
            key.push_back(':');
            key += p;
        }
        auto [it, fresh] = list_ids_.emplace(std::move(key), static_cast<std::uint32_t>(d->part_lists.size()));
        if (fresh) d->part_lists.push_back(n.parts);
        list = it->second;
    }
    std::uint32_t set = 0;
    if (n.part_set) {
        auto [it, fresh] = set_ids_.emplace(n.part_set.get(), static_cast<std::uint32_t>(d->part_sets.size()));
        if (fresh) d->part_sets.push_back(n.part_set);
        set = it->second;
    }
    auto [it, fresh] = ref_ids_.emplace(std::pair(list, set), static_cast<std::uint32_t>(d->part_refs.size()));
    if (fresh) d->part_refs.emplace_back(list, set);
    if (n.parts.empty()) {
        last_set_ = n.part_set.get();
        last_ref_ = it->second;
    }
    return it->second;
}

std::expected<std::size_t, OpError> Builder::push(const Node& n, NodeValue* movable) {
    auto& recs = d->recs;
    const std::size_t idx = recs.size();
    if (idx >= 0x7FFFFFFFu) return std::unexpected(OpError::internal("model: node limit reached"));
    if (n.parent && *n.parent >= idx)
        return std::unexpected(OpError::internal(
            fmt::format("model: parent {} of node {} names no pushed node", *n.parent, idx)));
    if (n.value && d->values.size() >= kNone - 1)
        return std::unexpected(OpError::internal("model: value limit reached"));
    {
        // Upper bound of the address length, checked before any bookkeeping changes.
        std::uint64_t bound = n.seg.size() + 24 + n.fp.size();
        if (n.id_key) bound += n.id_key->size();
        if (n.name_key) bound += 3 * n.name_key->size();
        if (n.parent) bound += std::uint64_t(recs[*n.parent].addr_len) + 1;
        if (bound >= kNone) return std::unexpected(OpError::internal("model: address too long"));
    }
    Rec r{};
    auto kind = word(n.kind);
    if (!kind) return std::unexpected(kind.error());
    auto seg = word(n.seg);
    if (!seg) return std::unexpected(seg.error());
    r.kind = *kind;
    r.seg = *seg;
    if (n.hidden) {
        auto h = word(*n.hidden);
        if (!h) return std::unexpected(h.error());
        r.hidden = static_cast<std::uint16_t>(*h + 1);
    }
    if (n.channel) {
        auto c = word(*n.channel);
        if (!c) return std::unexpected(c.error());
        r.channel = static_cast<std::uint16_t>(*c + 1);
    }
    r.parent = n.parent ? static_cast<std::uint32_t>(*n.parent) : kNone;
    const auto index = static_cast<std::uint32_t>(idx);

    // Group selection: consecutive siblings stay in the current group.
    const std::uint64_t key = (std::uint64_t(n.parent ? *n.parent + 1 : 0) << 16) | r.seg;
    if (cur_.empty() || cur_.key() != key) {
        if (!cur_.empty()) groups_.insert(std::move(cur_));
        cur_ = groups_.extract(key);
        if (cur_.empty()) {
            if (!spare_.empty()) {
                cur_ = std::move(spare_);
                cur_.key() = key;
                GroupState& st = cur_.mapped();
                auto spill = std::move(st.spill);
                st = GroupState{};
                if (spill && spill->small()) {
                    spill->clear();
                    st.spill = std::move(spill);
                }
            } else {
                groups_.emplace(key, GroupState{});
                cur_ = groups_.extract(key);
            }
        }
    }
    GroupState& g = cur_.mapped();
    r.pos = ++g.count;

    std::uint32_t k = 0;
    if (!n.fp.empty()) k = g.spilled().fp_counts.bump(*d, detail::kFp, n.fp, index, true);
    const std::string_view segw = n.seg.view();
    const bool singleton = segw == "notes" || segw == "chart";
    bool dup = false;
    if (n.id_key) {
        dup = duplicate(g, index, *n.id_key, detail::kIdKey);
    } else if (n.name_key) {
        dup = duplicate(g, index, *n.name_key, detail::kNameKey);
    } else if (singleton) {
        dup = g.singleton_seen;
        g.singleton_seen = true;
    }

    // Segment text.
    std::string& s = scratch_;
    s.assign(segw);
    auto append_number = [&s](std::uint64_t v) {
        char buf[20];
        int len = 0;
        do {
            buf[len++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (len) s.push_back(buf[--len]);
    };
    if (dup || (segw == "chart" && n.parent && d->seg_word(*n.parent) == "para")) {
        s += ":@";
        append_number(r.pos);
    } else if (n.id_key) {
        s += ":#";
        s += *n.id_key;
    } else if (n.name_key) {
        s += ':';
        escape_append(s, *n.name_key);
    } else if (singleton) {
    } else if (n.fp.empty()) {
        s += ":@";
        append_number(r.pos);
    } else {
        s += ":~";
        s += n.fp;
        if (k != 1) {
            s.push_back('.');
            append_number(k);
        }
    }
    std::uint64_t addr_len = s.size();
    if (n.parent) {
        const Rec& pr = recs[*n.parent];
        addr_len += std::uint64_t(pr.addr_len) + 1;
    }
    r.addr_len = static_cast<std::uint32_t>(addr_len);

    // Packed texts: the present fields in field order.
    struct Piece {
        const char* p;
        std::size_t n;
    };
    Piece pieces[detail::kFieldCount];
    unsigned count = 0;
    std::size_t blob_len = 0;
    auto put = [&](Field f, std::string_view v) {
        pieces[count++] = {v.data(), v.size()};
        blob_len += detail::varint_size(v.size()) + v.size();
        r.mask |= static_cast<std::uint16_t>(1u << f);
    };
    put(detail::kSegment, s);
    if (n.id_key) put(detail::kIdKey, *n.id_key);
    if (n.name_key) put(detail::kNameKey, *n.name_key);
    if (!n.fp.empty()) put(detail::kFp, n.fp);
    if (n.label) put(detail::kLabel, *n.label);
    if (n.text) put(detail::kText, *n.text);
    if (n.formula) put(detail::kFormula, *n.formula);
    if (n.array) put(detail::kArray, *n.array);
    if (n.a1) put(detail::kA1, *n.a1);
    if (n.error) put(detail::kError, *n.error);
    if (n.name_ci) r.mask |= detail::kNameCi;
    char* p = d->arena.alloc(blob_len);
    r.blob = p;
    for (unsigned k = 0; k < count; ++k) {
        p = detail::write_varint(p, pieces[k].n);
        if (pieces[k].n) std::memcpy(p, pieces[k].p, pieces[k].n);
        p += pieces[k].n;
    }

    r.value = kNone;
    if (n.value) {
        r.value = static_cast<std::uint32_t>(d->values.size());
        if (movable)
            d->values.push_back(std::move(*movable));
        else
            d->values.push_back(*n.value);
    }
    r.parts = part_ref(n);
    recs.push_back(r);
    return idx;
}

void Builder::seal(std::optional<std::size_t> parent, std::string_view seg) {
    if (parent && *parent >= d->recs.size()) return;  // no such node, so no such group
    auto it = word_ids_.find(seg);
    if (it == word_ids_.end()) return;
    const std::uint64_t key = (std::uint64_t(parent ? *parent + 1 : 0) << 16) | it->second;
    if (!cur_.empty() && cur_.key() == key)
        spare_ = std::move(cur_);
    else
        groups_.erase(key);
}

}  // namespace detail

ModelBuilder::ModelBuilder() : b_(std::make_unique<detail::Builder>()) {}
ModelBuilder::~ModelBuilder() = default;
ModelBuilder::ModelBuilder(ModelBuilder&&) noexcept = default;
ModelBuilder& ModelBuilder::operator=(ModelBuilder&&) noexcept = default;

std::expected<std::size_t, OpError> ModelBuilder::push(const Node& node) { return b_->push(node, nullptr); }
std::expected<std::size_t, OpError> ModelBuilder::push(Node&& node) {
    return b_->push(node, node.value ? &*node.value : nullptr);
}
void ModelBuilder::seal_group(std::optional<std::size_t> parent, std::string_view seg) { b_->seal(parent, seg); }
void ModelBuilder::reserve_exact(std::size_t n) { b_->d->recs.reserve(b_->d->recs.size() + n); }
std::size_t ModelBuilder::size() const { return b_->d->recs.size(); }
NodeRef ModelBuilder::node(std::size_t i) const { return NodeRef(b_->d.get(), i); }
Model ModelBuilder::finish() && {
    Model m(std::move(b_->d));
    b_.reset();
    return m;
}

// ---- model ----

namespace {
// The data of every empty and moved-from model.
const std::shared_ptr<const ModelData>& empty_data() {
    static const std::shared_ptr<const ModelData> empty = std::make_shared<ModelData>();
    return empty;
}
}  // namespace

Model::Model() : d_(empty_data()) {}
Model::Model(std::shared_ptr<const ModelData> d) : d_(std::move(d)) {}
Model::~Model() = default;
Model::Model(const Model&) = default;
Model::Model(Model&& o) noexcept : d_(std::move(o.d_)) { o.d_ = empty_data(); }
Model& Model::operator=(const Model&) = default;
Model& Model::operator=(Model&& o) noexcept {
    if (this != &o) {
        d_ = std::move(o.d_);
        o.d_ = empty_data();
    }
    return *this;
}

std::size_t Model::size() const { return d_->recs.size(); }
NodeRef Model::node(std::size_t i) const { return NodeRef(d_.get(), i); }

std::optional<std::size_t> Model::find(std::string_view address) const {
    for (std::size_t i = 0; i < d_->recs.size(); ++i)
        if (d_->addr_equals(i, address)) return i;
    return std::nullopt;
}

std::uint64_t Model::heap_bytes() const {
    const ModelData& d = *d_;
    std::uint64_t total = d.recs.capacity() * sizeof(Rec) + d.arena.capacity() + d.values.size() * sizeof(NodeValue) +
                          d.words.capacity() * sizeof(base::StaticText);
    std::unordered_set<const void*> seen;
    constexpr std::uint64_t kShared = 16;  // control block header of a shared allocation
    for (const auto& v : d.values) {
        if (auto* s = std::get_if<NodeValue::String>(&v.variant())) {
            if (seen.insert(s->value.get()).second)
                total += kShared + sizeof(nlohmann::json) + sizeof(std::string) +
                         s->value->get_ref<const std::string&>().capacity();
        } else if (auto* j = std::get_if<NodeValue::Json>(&v.variant())) {
            if (j->value) total += sizeof(nlohmann::json) + detail::json_heap_bytes(*j->value);
        }
    }
    auto list_bytes = [](const std::vector<std::string>& l) {
        std::uint64_t t = l.capacity() * sizeof(std::string);
        for (const auto& s : l) t += s.capacity();
        return t;
    };
    total += d.part_lists.capacity() * sizeof(std::vector<std::string>);
    for (const auto& l : d.part_lists) total += list_bytes(l);
    total += d.part_sets.capacity() * sizeof(std::shared_ptr<const std::vector<std::string>>);
    for (std::size_t k = 1; k < d.part_sets.size(); ++k)
        total += kShared + sizeof(std::vector<std::string>) + list_bytes(*d.part_sets[k]);
    total += d.part_refs.capacity() * sizeof(d.part_refs[0]);
    return total;
}

namespace {

bool value_same(const NodeValue& a, const NodeValue& b) {
    const auto& x = a.variant();
    const auto& y = b.variant();
    if (x.index() != y.index()) return false;
    if (auto* i = std::get_if<NodeValue::Int>(&x)) return i->value == std::get<NodeValue::Int>(y).value;
    if (auto* u = std::get_if<NodeValue::UInt>(&x)) return u->value == std::get<NodeValue::UInt>(y).value;
    if (auto* f = std::get_if<NodeValue::Float>(&x))
        return detail::float_equal(f->value, std::get<NodeValue::Float>(y).value, detail::FloatEq::Exact);
    if (auto* s = std::get_if<NodeValue::String>(&x)) {
        const auto& t = std::get<NodeValue::String>(y);
        return s->value->get_ref<const std::string&>() == t.value->get_ref<const std::string&>();
    }
    if (auto* p = std::get_if<NodeValue::Bool>(&x)) return p->value == std::get<NodeValue::Bool>(y).value;
    const auto& jx = std::get<NodeValue::Json>(x).value;
    const auto& jy = std::get<NodeValue::Json>(y).value;
    return detail::json_equal_with(jx ? *jx : nlohmann::json(), jy ? *jy : nlohmann::json(), detail::FloatEq::Exact);
}

}  // namespace

bool Model::same(const memo::MemoValue& other) const {
    auto* m = dynamic_cast<const Model*>(&other);
    return m && same(*m);
}

bool Model::same(const Model& other) const {
    const ModelData& a = *d_;
    const ModelData& b = *other.d_;
    if (&a == &b) return true;
    if (a.recs.size() != b.recs.size()) return false;
    constexpr std::uint16_t kFieldsMask = (1u << detail::kFieldCount) - 1;
    for (std::size_t i = 0; i < a.recs.size(); ++i) {
        const Rec& x = a.recs[i];
        const Rec& y = b.recs[i];
        if (x.parent != y.parent || x.pos != y.pos || x.addr_len != y.addr_len ||
            (x.mask & (kFieldsMask | detail::kNameCi)) != (y.mask & (kFieldsMask | detail::kNameCi)))
            return false;
        if (a.words[x.kind].view() != b.words[y.kind].view() || a.words[x.seg].view() != b.words[y.seg].view())
            return false;
        if ((x.hidden == 0) != (y.hidden == 0) ||
            (x.hidden && a.words[x.hidden - 1].view() != b.words[y.hidden - 1].view()))
            return false;
        if ((x.channel == 0) != (y.channel == 0) ||
            (x.channel && a.words[x.channel - 1].view() != b.words[y.channel - 1].view()))
            return false;
        for (unsigned f = 0; f < detail::kFieldCount; ++f)
            if ((x.mask & (1u << f)) && a.field(i, Field(f)) != b.field(i, Field(f))) return false;
        if ((x.value == kNone) != (y.value == kNone)) return false;
        if (x.value != kNone && !value_same(a.values[x.value], b.values[y.value])) return false;
        if (a.parts_of(i) != b.parts_of(i)) return false;
        const auto& sa = a.part_set_of(i);
        const auto& sb = b.part_set_of(i);
        if (bool(sa) != bool(sb) || (sa && *sa != *sb)) return false;
    }
    return true;
}

// ---- node access ----

std::string NodeRef::addr() const { return d_->addr(i_); }
std::string_view NodeRef::segment() const { return d_->segment(i_); }
base::StaticText NodeRef::kind() const { return d_->words[d_->recs[i_].kind]; }
base::StaticText NodeRef::seg() const { return d_->words[d_->recs[i_].seg]; }
std::optional<std::string_view> NodeRef::id_key() const { return d_->opt(i_, detail::kIdKey); }
std::optional<std::string_view> NodeRef::name_key() const { return d_->opt(i_, detail::kNameKey); }
bool NodeRef::name_ci() const { return d_->recs[i_].mask & detail::kNameCi; }
std::string_view NodeRef::fp() const { return d_->field(i_, detail::kFp); }
std::uint64_t NodeRef::pos() const { return d_->recs[i_].pos; }
std::optional<std::size_t> NodeRef::parent() const {
    auto p = d_->recs[i_].parent;
    if (p == kNone) return std::nullopt;
    return p;
}
std::optional<std::string_view> NodeRef::label() const { return d_->opt(i_, detail::kLabel); }
std::optional<std::string_view> NodeRef::text() const { return d_->opt(i_, detail::kText); }
const NodeValue* NodeRef::value() const { return d_->value(i_); }
std::optional<std::string_view> NodeRef::formula() const { return d_->opt(i_, detail::kFormula); }
std::optional<std::string_view> NodeRef::array() const { return d_->opt(i_, detail::kArray); }
std::optional<std::string_view> NodeRef::a1() const { return d_->opt(i_, detail::kA1); }
std::optional<base::StaticText> NodeRef::hidden() const {
    auto h = d_->recs[i_].hidden;
    if (!h) return std::nullopt;
    return d_->words[h - 1];
}
std::optional<base::StaticText> NodeRef::channel() const {
    auto c = d_->recs[i_].channel;
    if (!c) return std::nullopt;
    return d_->words[c - 1];
}
std::span<const std::string> NodeRef::parts() const { return d_->parts_of(i_); }
const std::shared_ptr<const std::vector<std::string>>& NodeRef::part_set() const {
    return d_->part_set_of(i_);
}
std::optional<std::string_view> NodeRef::error() const { return d_->opt(i_, detail::kError); }

// ---- sibling groups ----

std::map<GroupKey, std::vector<std::size_t>> sibling_groups(const Model& model) {
    std::map<GroupKey, std::vector<std::size_t>> out;
    const ModelData& d = model.data();
    for (std::size_t i = 0; i < d.recs.size(); ++i) {
        GroupKey key{d.recs[i].parent == kNone ? std::nullopt : std::optional<std::size_t>(d.recs[i].parent),
                     d.words[d.recs[i].seg]};
        out[key].push_back(i);
    }
    return out;
}

}  // namespace pelkrender_agent::model
