#include "pelkrender_agent/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/thread_name.hpp"
#include "pelkrender_agent/digest.hpp"
#include "store_state.hpp"
#include "store_verify.hpp"

namespace pelkrender_agent::store {

namespace zip = base::zip;

namespace {

constexpr std::size_t kScratchSize = 256u << 10;

EngineError internal(std::string message) { return EngineError::internal(std::move(message)); }

EngineError divergence(RevisionId q, const EngineError& inner) {
    return internal(fmt::format("reactor-verify-divergence: revision {}: {}", q, inner.to_string()));
}

bool less_name(std::string_view a, std::string_view b) { return a < b; }

// Packages from this size on are digested on a thread of their own while
// their entries are checked.
constexpr std::size_t kDigestBesideSize = 4u << 20;

// The SHA-256 of shared bytes, computed beside the caller's work. Without a
// thread it is computed when taken.
class DigestBeside {
public:
    explicit DigestBeside(base::SharedBytes bytes) : bytes_(std::move(bytes)) {
        try {
            thread_ = std::thread([this] {
                base::set_current_thread_name("pelk-digest");
                hex_ = digest::sha256_hex(*bytes_);
            });
        } catch (const std::system_error&) {
        }
    }
    DigestBeside(const DigestBeside&) = delete;
    DigestBeside& operator=(const DigestBeside&) = delete;
    ~DigestBeside() {
        if (thread_.joinable()) thread_.join();
    }

    std::shared_ptr<const std::string> take() {
        if (thread_.joinable()) thread_.join();
        else hex_ = digest::sha256_hex(*bytes_);
        return std::make_shared<const std::string>(std::move(hex_));
    }

private:
    base::SharedBytes bytes_;
    std::string hex_;
    std::thread thread_;
};

EngineError corrupt_entry(const zip::Entry& e, const zip::Error& err) {
    return EngineError::invalid_input(fmt::format("corrupt ZIP entry {}: {}", e.name, err.message));
}

// Entries to keep from this size on are inflated beside the opening thread.
constexpr std::uint64_t kInflateBesideSize = 1u << 20;
constexpr std::size_t kInflateThreads = 4;

// An entry to keep, opened for reading, and what reading it gave.
struct WholeEntry {
    std::size_t index = 0;
    zip::EntryReader reader;
    std::optional<EngineError> error;
};

void inflate_whole(WholeEntry& w, std::vector<Slot>& slots) {
    base::Bytes out;
    if (auto ok = w.reader.read_all(out); !ok) {
        w.error = corrupt_entry(w.reader.entry(), ok.error());
        return;
    }
    if (out.capacity() - out.size() > out.size() / 8 + 64) out.shrink_to_fit();
    slots[w.index].bytes.publish(base::share(std::move(out)));
}

// Runs `work` on every item, on this thread and up to three more.
template <typename T, typename Work>
void run_beside(std::vector<T>& items, Work work) {
    std::atomic<std::size_t> next{0};
    auto loop = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < items.size();) work(items[k]);
    };
    std::vector<std::thread> helpers;
    const std::size_t extra = std::min(items.size(), kInflateThreads) - (items.empty() ? 0 : 1);
    for (std::size_t t = 0; t < extra; ++t) {
        try {
            helpers.emplace_back([&] {
                base::set_current_thread_name("pelk-inflate");
                loop();
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    loop();
    for (std::thread& t : helpers) t.join();
}

}  // namespace

std::string archive::Archive::digest_hex() const {
    if (auto d = digest.get()) return *d;
    return *digest.publish(std::make_shared<const std::string>(digest::sha256_hex(*bytes)));
}

StoreStats& StoreStats::operator+=(const StoreStats& o) {
    write_cache_hits += o.write_cache_hits;
    entries_loaded += o.entries_loaded;
    bytes_loaded += o.bytes_loaded;
    entries_copied_raw += o.entries_copied_raw;
    entries_written += o.entries_written;
    materializations += o.materializations;
    rematerializations += o.rematerializations;
    bytes_evicted += o.bytes_evicted;
    return *this;
}

// ---- open ----

std::expected<PackageStore, EngineError> PackageStore::open(base::SharedBytes bytes, std::uint64_t eager_budget,
                                                          const OpenLimits& limits) {
    if (!bytes) bytes = base::share({});
    auto reader = zip::Archive::open(bytes);
    if (!reader) {
        return std::unexpected(EngineError::invalid_input(fmt::format("invalid OOXML ZIP: {}", reader.error().message)));
    }
    // The entry readers stop at each declared size, so the declared sizes
    // bound all the inflating below.
    if (auto total = reader->expanded_size(limits.decompressed.total); !total) {
        return std::unexpected(EngineError::invalid_input(fmt::format("invalid OOXML ZIP: {}", total.error().message)));
    }
    auto expired = [&] { return limits.expired && limits.expired(); };
    const auto stopped = [] { return EngineError::internal("open stopped: the call's deadline passed"); };
    std::optional<DigestBeside> digest_beside;
    if (bytes->size() >= kDigestBesideSize) digest_beside.emplace(bytes);
    const std::size_t n = reader->size();
    std::vector<archive::EntryMeta> metas;
    metas.reserve(n);
    std::vector<Slot> slots(n);
    base::Bytes scratch;
    std::uint64_t budget = eager_budget;
    // Large entries to keep are inflated on several threads once every entry
    // has been opened; the first failure in entry order is the one reported.
    std::vector<WholeEntry> wholes;
    std::optional<std::pair<std::size_t, EngineError>> failure;
    auto fail_at = [&](std::size_t i, EngineError err) {
        if (!failure || i < failure->first) failure.emplace(i, std::move(err));
    };
    for (std::size_t i = 0; i < n && !failure; ++i) {
        if (expired()) {
            fail_at(i, stopped());
            break;
        }
        auto entry_reader = reader->open_entry(i, limits.decompressed.entry);
        if (!entry_reader) {
            fail_at(i, EngineError::invalid_input(fmt::format("unreadable ZIP entry: {}", entry_reader.error().message)));
            break;
        }
        const zip::Entry& e = reader->entry(i);
        archive::EntryMeta meta;
        meta.name = e.name;
        meta.compressed_size = e.compressed_size;
        meta.uncompressed_size = e.uncompressed_size;
        meta.crc32 = e.crc32();
        if (e.method() == zip::Method::Stored) meta.method = archive::Stored{};
        else if (e.method() == zip::Method::Deflated) meta.method = archive::Deflated{};
        else meta.method = archive::OtherMethod{e.method_code()};
        metas.push_back(std::move(meta));
        if (budget >= e.uncompressed_size) {
            // Keep the content: the reader checks it holds exactly the
            // declared size, so the budget shrinks by that size.
            budget -= e.uncompressed_size;
            wholes.push_back({i, std::move(*entry_reader), {}});
            if (e.uncompressed_size < kInflateBesideSize) {
                inflate_whole(wholes.back(), slots);
                if (wholes.back().error) fail_at(i, std::move(*wholes.back().error));
                wholes.pop_back();
            }
            continue;
        }
        if (scratch.empty()) scratch.resize(kScratchSize);
        for (;;) {
            auto got = entry_reader->read(scratch);
            if (!got) {
                fail_at(i, corrupt_entry(e, got.error()));
                break;
            }
            if (*got == 0) break;
            if (expired()) {
                fail_at(i, stopped());
                break;
            }
        }
    }
    run_beside(wholes, [&](WholeEntry& w) { inflate_whole(w, slots); });
    for (WholeEntry& w : wholes) {
        if (w.error) fail_at(w.index, std::move(*w.error));
    }
    if (failure) return std::unexpected(std::move(failure->second));

    auto state = std::make_unique<State>(archive::Archive{std::move(metas), bytes, std::move(*reader), {}});
    if (digest_beside) state->base.digest.publish(digest_beside->take());
    PackageStore store(std::move(state));
    store.st_->slots = std::move(slots);
    store.st_->order.resize(n);
    for (std::size_t i = 0; i < n; ++i) store.st_->order[i] = i;
    const auto& entries = store.st_->base.entries;
    std::ranges::stable_sort(store.st_->order, [&](std::size_t a, std::size_t b) {
        return less_name(entries[a].name, entries[b].name);
    });
    Revision zero;
    zero.names.reserve(n);
    for (const auto& m : entries) zero.names.push_back(m.name);
    store.st_->revisions.push_back(std::move(zero));
    return store;
}

PackageStore::PackageStore(std::unique_ptr<State> state) : st_(std::move(state)) {}
PackageStore::PackageStore(PackageStore&&) noexcept = default;
PackageStore& PackageStore::operator=(PackageStore&&) noexcept = default;
PackageStore::~PackageStore() = default;

std::uint64_t PackageStore::tick() const { return st_->tick.add(); }

// ---- facts ----

std::size_t PackageStore::revision_count() const { return st_->revisions.size(); }
bool PackageStore::is_revision(RevisionId id) const { return id < st_->revisions.size(); }
bool PackageStore::is_released(RevisionId id) const { return is_revision(id) && st_->revisions[id].released; }
bool PackageStore::is_freed(RevisionId id) const { return is_revision(id) && st_->revisions[id].freed; }

std::optional<EngineError> PackageStore::check(RevisionId id) const {
    if (id >= st_->revisions.size()) return internal(fmt::format("reactor-store: unknown revision {}", id));
    if (st_->revisions[id].freed) return internal(fmt::format("reactor-store: revision {} was released", id));
    return std::nullopt;
}

std::optional<RevisionId> PackageStore::parent(RevisionId id) const {
    if (!is_revision(id)) return std::nullopt;
    return st_->revisions[id].parent;
}

const std::vector<std::string>& PackageStore::names(RevisionId id) const {
    static const std::vector<std::string> none;
    if (!is_revision(id) || st_->revisions[id].freed) return none;
    return st_->revisions[id].names;
}

bool PackageStore::is_materialized(RevisionId id) const {
    return is_revision(id) && st_->revisions[id].materialized.has_value();
}

const Delta& PackageStore::delta(RevisionId id) const {
    static const Delta none;
    if (!is_revision(id) || st_->revisions[id].freed) return none;
    return st_->revisions[id].delta;
}

package::Overlay PackageStore::own_changes(RevisionId id) const {
    package::Overlay overlay;
    for (const auto& [name, bytes] : delta(id)) {
        if (bytes) overlay.parts.insert_or_assign(name, std::optional<base::Bytes>(*bytes));
        else overlay.parts.insert_or_assign(name, std::nullopt);
    }
    return overlay;
}

std::uint64_t PackageStore::own_bytes(RevisionId id) const {
    std::uint64_t total = 0;
    for (const auto& [name, bytes] : delta(id)) {
        if (bytes) total = total > UINT64_MAX - bytes->size() ? UINT64_MAX : total + bytes->size();
    }
    return total;
}

StoreStats PackageStore::stats() const {
    StoreStats s;
    s.write_cache_hits = st_->write_cache_hits.load();
    s.entries_loaded = st_->entries_loaded.load();
    s.bytes_loaded = st_->bytes_loaded.load();
    s.entries_copied_raw = st_->entries_copied_raw;
    s.entries_written = st_->entries_written;
    s.materializations = st_->materializations;
    s.rematerializations = st_->rematerializations;
    s.bytes_evicted = st_->bytes_evicted;
    return s;
}

// ---- part reads ----

std::optional<std::size_t> PackageStore::find_entry(std::string_view name, std::size_t k) const {
    const auto& entries = st_->base.entries;
    auto it = std::lower_bound(st_->order.begin(), st_->order.end(), name,
                               [&](std::size_t i, std::string_view n) { return less_name(entries[i].name, n); });
    const auto pos = static_cast<std::size_t>(it - st_->order.begin());
    if (k >= st_->order.size() - pos) return std::nullopt;
    const std::size_t index = st_->order[pos + k];
    if (entries[index].name != name) return std::nullopt;
    return index;
}

std::expected<base::SharedBytes, EngineError> PackageStore::slot_bytes(std::size_t index) const {
    const Slot& slot = st_->slots.at(index);
    slot.last_used.store(tick());
    if (auto held = slot.bytes.get()) return held;
    auto read = archive::read_entry(st_->base.reader, index);
    if (!read) return std::unexpected(std::move(read.error()));
    st_->entries_loaded.add();
    st_->bytes_loaded.add(read->size());
    return slot.bytes.publish(base::share(std::move(*read)));
}

PackageStore::Location PackageStore::locate(RevisionId id, std::string_view name, std::size_t k) const {
    std::optional<RevisionId> at = id;
    while (at) {
        const Revision& r = st_->revisions[*at];
        if (auto it = r.delta.find(name); it != r.delta.end()) {
            if (!it->second) return {};
            return {Location::Kind::Delta, *at, &it->second, 0};
        }
        at = r.parent;
    }
    if (auto index = find_entry(name, k)) return {Location::Kind::Base, 0, nullptr, *index};
    return {};
}

std::expected<base::SharedBytes, EngineError> PackageStore::read(const Location& at) const {
    switch (at.kind) {
        case Location::Kind::Absent: return base::SharedBytes{};
        case Location::Kind::Delta: return *at.bytes;
        case Location::Kind::Base: return slot_bytes(at.index);
    }
    return base::SharedBytes{};
}

std::expected<base::SharedBytes, EngineError> PackageStore::part(RevisionId id, std::string_view name) const {
    if (auto err = check(id)) return std::unexpected(std::move(*err));
    return read(locate(id, name));
}

std::expected<PartAt, EngineError> PackageStore::part_at(RevisionId id, std::string_view name,
                                                         std::size_t k) const {
    if (auto err = check(id)) return std::unexpected(std::move(*err));
    const Location at = locate(id, name, k);
    switch (at.kind) {
        case Location::Kind::Absent: return PartAt{};
        case Location::Kind::Delta: {
            PartAt out{*at.bytes, nullptr, 0};
            // The archive of the revision that wrote these bytes holds them
            // as an entry checked against them.
            if (const archive::Archive* written = at.rev == 0 ? nullptr : archive_of(at.rev)) {
                for (std::size_t i = 0; i < written->entries.size(); ++i) {
                    if (written->entries[i].name == name) {
                        out.archive = &written->reader;
                        out.entry = i;
                        break;
                    }
                }
            }
            return out;
        }
        case Location::Kind::Base: {
            const Slot& slot = st_->slots[at.index];
            auto held = slot.bytes.get();
            if (held) slot.last_used.store(tick());
            return PartAt{std::move(held), &st_->base.reader, at.index};
        }
    }
    return PartAt{};
}

std::expected<std::optional<ContentId>, EngineError> PackageStore::content_id(RevisionId id,
                                                                               std::string_view name) const {
    if (auto err = check(id)) return std::unexpected(std::move(*err));
    const Location at = locate(id, name);
    const OnceCell<ContentId>* cell = nullptr;
    switch (at.kind) {
        case Location::Kind::Absent: return std::optional<ContentId>{};
        case Location::Kind::Delta: {
            const auto& ids = st_->revisions[at.rev].content_ids;
            if (auto it = ids.find(name); it != ids.end()) cell = &it->second;
            break;
        }
        case Location::Kind::Base: cell = &st_->slots[at.index].content_id; break;
    }
    if (cell) {
        if (auto known = cell->get()) return std::optional<ContentId>{*known};
    }
    auto bytes = read(at);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto computed = std::make_shared<const ContentId>(ContentId::of(**bytes));
    if (cell) computed = cell->publish(std::move(computed));
    return std::optional<ContentId>{*computed};
}

std::expected<std::vector<Change>, EngineError> PackageStore::changes(RevisionId id,
                                                                      const package::Overlay& overlay) const {
    if (auto err = check(id)) return std::unexpected(std::move(*err));
    std::vector<Change> out;
    for (const auto& [name, value] : overlay.parts) {
        const Location at = locate(id, name);
        const bool absent = at.kind == Location::Kind::Absent;
        if (!value) {
            if (!absent) out.push_back({name, std::nullopt, false});
            continue;
        }
        if (!absent) {
            // A base entry of another size differs without decompressing it.
            const bool other_size =
                at.kind == Location::Kind::Base && st_->base.entries[at.index].uncompressed_size != value->size();
            if (!other_size) {
                auto current = read(at);
                if (!current) return std::unexpected(std::move(current.error()));
                if (std::ranges::equal(**current, *value)) continue;
            }
        }
        out.push_back({name, base::ByteView(*value), absent});
    }
    return out;
}

// ---- commit ----

std::expected<RevisionId, EngineError> PackageStore::commit(RevisionId parent, const package::Overlay& overlay) {
    auto changed = changes(parent, overlay);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (st_->revisions.size() >= kMaxRevisions) return std::unexpected(internal("reactor-store: revision limit reached"));

    Revision rev;
    rev.parent = parent;
    std::unordered_set<std::string_view> deleted;
    for (const Change& c : *changed) {
        if (c.bytes) {
            rev.delta.emplace(std::string(c.name), base::share(base::Bytes(c.bytes->begin(), c.bytes->end())));
            rev.content_ids.emplace(std::string(c.name), OnceCell<ContentId>{});
            if (c.added) rev.added.emplace_back(c.name);
        } else {
            rev.delta.emplace(std::string(c.name), nullptr);
            deleted.insert(c.name);
        }
    }
    const Revision& p = st_->revisions[parent];
    rev.names.reserve(p.names.size() + rev.added.size());
    for (const std::string& name : p.names) {
        if (!deleted.contains(name)) rev.names.push_back(name);
    }
    rev.names.insert(rev.names.end(), rev.added.begin(), rev.added.end());

    st_->revisions[parent].children += 1;
    st_->revisions.push_back(std::move(rev));
    st_->write_cache.clear();
    return static_cast<RevisionId>(st_->revisions.size() - 1);
}

// ---- write ----

const archive::Archive* PackageStore::archive_of(RevisionId id) const {
    if (id == 0) return &st_->base;
    const auto& m = st_->revisions[id].materialized;
    return m ? &*m : nullptr;
}

std::expected<void, EngineError> PackageStore::materialize(RevisionId q) {
    Revision& rev = st_->revisions[q];
    if (!rev.parent) return std::unexpected(internal(fmt::format("reactor-store: revision {} has no parent", q)));
    const RevisionId s = *rev.parent;
    const archive::Archive* par = archive_of(s);
    if (!par) return std::unexpected(internal(fmt::format("reactor-store: revision {} is not materialized", s)));
    const std::vector<std::string>& parent_names = st_->revisions[s].names;

    auto lookup = [&rev](std::string_view name) -> archive::Decision {
        auto it = rev.delta.find(name);
        if (it == rev.delta.end()) return archive::Keep{};
        if (!it->second) return archive::Delete{};
        return archive::Replace{base::ByteView(*it->second)};
    };
    std::vector<archive::Addition> additions;
    for (const std::string& name : rev.added) {
        auto it = rev.delta.find(name);
        if (it != rev.delta.end() && it->second) additions.push_back({name, base::ByteView(*it->second)});
    }
    auto written = archive::rewrite(base::ByteView(*par->bytes), parent_names, lookup, additions);
    if (!written) return std::unexpected(std::move(written.error()));

    std::optional<archive::Archive> made;
    if (!*written) {
        if (!rev.delta.empty()) {
            return std::unexpected(divergence(q, internal("the parent bytes were reused for a non-empty delta")));
        }
        const bool same = rev.names.size() == par->entries.size() &&
                          std::ranges::equal(rev.names, par->entries,
                                             [](const std::string& n, const archive::EntryMeta& m) { return n == m.name; });
        if (!same) return std::unexpected(divergence(q, internal("the entry list differs from the revision's names")));
        made.emplace(*par);
    } else {
        base::SharedBytes fresh = base::share(std::move(**written));
        std::optional<DigestBeside> digest_beside;
        if (!rev.digest_text && fresh->size() >= kDigestBesideSize) digest_beside.emplace(fresh);
        auto verified = detail::verify_written(rev, *par, std::move(fresh));
        if (!verified) return std::unexpected(divergence(q, verified.error()));
        made.emplace(std::move(*verified));
        if (digest_beside) made->digest.publish(digest_beside->take());
        std::uint64_t kept = 0, replaced = 0;
        for (const std::string& name : parent_names) {
            auto it = rev.delta.find(name);
            if (it == rev.delta.end()) ++kept;
            else if (it->second) ++replaced;
        }
        st_->entries_copied_raw += kept;
        st_->entries_written += replaced + additions.size();
    }
    rev.materialized = std::move(made);
    if (!rev.digest_text) {
        if (auto d = rev.materialized->digest.get()) rev.digest_text = *d;
    }
    ++st_->materializations;
    if (rev.materialized_before) ++st_->rematerializations;
    rev.materialized_before = true;
    return {};
}

std::expected<base::SharedBytes, EngineError> PackageStore::write(RevisionId id) {
    if (auto err = check(id)) return std::unexpected(std::move(*err));
    if (id != 0) {
        std::vector<RevisionId> chain;
        for (RevisionId at = id; at != 0 && !st_->revisions[at].materialized;) {
            chain.push_back(at);
            const auto& p = st_->revisions[at].parent;
            if (!p) return std::unexpected(internal(fmt::format("reactor-store: revision {} has no parent", at)));
            at = *p;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (auto ok = materialize(*it); !ok) return std::unexpected(std::move(ok.error()));
        }
    }
    const std::uint64_t t = tick();
    if (id == 0) return st_->base.bytes;
    Revision& rev = st_->revisions[id];
    rev.last_used = t;
    if (!rev.materialized) return std::unexpected(internal(fmt::format("reactor-store: revision {} lost its bytes", id)));
    return rev.materialized->bytes;
}

std::expected<base::SharedBytes, EngineError> PackageStore::write_overlay(RevisionId id,
                                                                          const package::Overlay& overlay) {
    auto changed = changes(id, overlay);
    if (!changed) return std::unexpected(std::move(changed.error()));

    base::Sha256 hasher;
    auto put_u64 = [&hasher](std::uint64_t v) {
        base::Byte le[8];
        for (int i = 0; i < 8; ++i) le[i] = static_cast<base::Byte>(v >> (8 * i));
        hasher.update(base::ByteView(le, 8));
    };
    for (const Change& c : *changed) {
        put_u64(c.name.size());
        hasher.update(c.name);
        if (c.bytes) {
            const base::Byte one = 1;
            hasher.update(base::ByteView(&one, 1));
            put_u64(c.bytes->size());
            hasher.update(*c.bytes);
        } else {
            const base::Byte zero = 0;
            hasher.update(base::ByteView(&zero, 1));
        }
    }
    const WriteKey key{id, hasher.finish()};

    const std::uint64_t t = tick();
    if (auto it = st_->write_cache.find(key); it != st_->write_cache.end()) {
        it->second.last_used = t;
        st_->write_cache_hits.add();
        return it->second.bytes;
    }

    if (auto own = write(id); !own) return std::unexpected(std::move(own.error()));
    const archive::Archive* arch = archive_of(id);
    if (!arch) return std::unexpected(internal(fmt::format("reactor-store: revision {} is not materialized", id)));

    const std::vector<Change>& list = *changed;
    auto lookup = [&list](std::string_view name) -> archive::Decision {
        auto it = std::lower_bound(list.begin(), list.end(), name,
                                   [](const Change& c, std::string_view n) { return less_name(c.name, n); });
        if (it == list.end() || it->name != name) return archive::Keep{};
        if (!it->bytes) return archive::Delete{};
        return archive::Replace{*it->bytes};
    };
    std::vector<archive::Addition> additions;
    for (const Change& c : list) {
        if (c.added && c.bytes) additions.push_back({c.name, *c.bytes});
    }
    auto written = archive::rewrite(base::ByteView(*arch->bytes), st_->revisions[id].names, lookup, additions);
    if (!written) return std::unexpected(std::move(written.error()));
    base::SharedBytes result = *written ? base::share(std::move(**written)) : arch->bytes;
    st_->write_cache.insert_or_assign(key, Written{result, t});
    return result;
}

// ---- reading whole revisions ----

std::expected<package::Package, EngineError> PackageStore::to_package(RevisionId id) const {
    if (auto err = check(id)) return std::unexpected(std::move(*err));
    const Revision& rev = st_->revisions[id];
    package::Package out;
    out.entries.reserve(rev.names.size());
    std::unordered_map<std::string_view, std::size_t> seen;
    for (const std::string& name : rev.names) {
        const std::size_t k = seen[name]++;
        base::SharedBytes bytes;
        for (std::optional<RevisionId> at = id; at && !bytes;) {
            const Revision& r = st_->revisions[*at];
            if (auto it = r.delta.find(name); it != r.delta.end() && it->second) bytes = it->second;
            at = r.parent;
        }
        if (!bytes) {
            auto index = find_entry(name, k);
            if (!index) {
                return std::unexpected(
                    internal(fmt::format("reactor-store: revision {} lists {} without bytes", id, name)));
            }
            auto read = slot_bytes(*index);
            if (!read) return std::unexpected(std::move(read.error()));
            bytes = std::move(*read);
        }
        out.entries.push_back({name, *bytes});
    }
    return out;
}

std::expected<std::string, EngineError> PackageStore::sha256(RevisionId id) {
    if (auto err = check(id)) return std::unexpected(std::move(*err));
    if (const auto& known = st_->revisions[id].digest_text) return *known;
    if (auto own = write(id); !own) return std::unexpected(std::move(own.error()));
    const archive::Archive* arch = archive_of(id);
    if (!arch) return std::unexpected(internal(fmt::format("reactor-store: revision {} is not materialized", id)));
    std::string hex = arch->digest_hex();
    st_->revisions[id].digest_text = hex;
    return hex;
}

// ---- memory ----

Held PackageStore::held() const {
    Held h;
    h.package_bytes = st_->base.bytes->size();
    for (const Revision& r : st_->revisions) {
        if (r.freed) continue;
        for (const auto& [name, bytes] : r.delta) {
            if (bytes) h.package_bytes += bytes->size();
        }
    }
    for (const Slot& s : st_->slots) {
        if (auto b = s.bytes.get()) h.derived_bytes += b->size();
    }
    std::unordered_set<const base::Bytes*> counted{st_->base.bytes.get()};
    auto count = [&](const base::SharedBytes& b) {
        if (b && counted.insert(b.get()).second) h.derived_bytes += b->size();
    };
    for (const Revision& r : st_->revisions) {
        if (r.materialized) count(r.materialized->bytes);
    }
    for (const auto& [key, w] : st_->write_cache) count(w.bytes);
    return h;
}

std::uint64_t PackageStore::evict(Evictable cls, std::uint64_t budget) {
    std::uint64_t freed = 0;
    if (budget == 0) return 0;
    if (cls == Evictable::PartBytes) {
        std::vector<std::pair<std::uint64_t, std::size_t>> candidates;
        for (std::size_t i = 0; i < st_->slots.size(); ++i) {
            if (st_->slots[i].bytes.get()) candidates.emplace_back(st_->slots[i].last_used.load(), i);
        }
        std::ranges::sort(candidates);
        for (const auto& [t, i] : candidates) {
            if (freed >= budget) break;
            freed += st_->slots[i].bytes.get()->size();
            st_->slots[i].bytes.clear();
        }
    } else {
        // A buffer frees memory only when its last holder lets go.
        std::unordered_map<const base::Bytes*, std::uint64_t> holders;
        holders[st_->base.bytes.get()] += 1;
        for (const Revision& r : st_->revisions) {
            if (r.materialized) holders[r.materialized->bytes.get()] += 1;
        }
        for (const auto& [key, w] : st_->write_cache) holders[w.bytes.get()] += 1;
        auto let_go = [&](const base::SharedBytes& b) {
            std::uint64_t& n = holders[b.get()];
            if (n <= 1) freed += b->size();
            if (n > 0) --n;
        };
        if (cls == Evictable::RevisionArchives) {
            std::vector<std::pair<std::uint64_t, RevisionId>> candidates;
            for (std::size_t i = 1; i < st_->revisions.size(); ++i) {
                if (st_->revisions[i].materialized) candidates.emplace_back(st_->revisions[i].last_used, static_cast<RevisionId>(i));
            }
            std::ranges::sort(candidates);
            for (const auto& [t, id] : candidates) {
                if (freed >= budget) break;
                let_go(st_->revisions[id].materialized->bytes);
                st_->revisions[id].materialized.reset();
            }
        } else {
            std::vector<std::pair<std::uint64_t, WriteKey>> candidates;
            for (const auto& [key, w] : st_->write_cache) candidates.emplace_back(w.last_used, key);
            std::ranges::sort(candidates);
            for (const auto& [t, key] : candidates) {
                if (freed >= budget) break;
                auto it = st_->write_cache.find(key);
                let_go(it->second.bytes);
                st_->write_cache.erase(it);
            }
        }
    }
    st_->bytes_evicted += freed;
    return freed;
}

void PackageStore::release(RevisionId id) {
    if (!is_revision(id)) return;
    st_->revisions[id].released = true;
    st_->write_cache.clear();
    if (id == 0) return;
    RevisionId at = id;
    for (;;) {
        Revision& r = st_->revisions[at];
        if (r.freed || !r.released || r.children != 0) return;
        r.freed = true;
        r.delta.clear();
        r.content_ids.clear();
        r.added.clear();
        r.added.shrink_to_fit();
        r.names.clear();
        r.names.shrink_to_fit();
        r.materialized.reset();
        r.digest_text.reset();
        if (!r.parent) return;
        at = *r.parent;
        st_->revisions[at].children -= 1;
        if (at == 0) return;
    }
}

// ---- view ----

std::expected<std::vector<std::string>, EngineError> RevisionView::names() const {
    if (auto err = store_.check(id_)) return std::unexpected(std::move(*err));
    return store_.names(id_);
}

std::expected<base::SharedBytes, EngineError> RevisionView::shared_part(std::string_view name) const {
    return store_.part(id_, name);
}

std::expected<std::optional<base::ByteView>, EngineError> RevisionView::part(std::string_view name) const {
    auto bytes = store_.part(id_, name);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return std::optional<base::ByteView>{};
    const base::Bytes* raw = bytes->get();
    pinned_.try_emplace(raw, std::move(*bytes));
    return std::optional<base::ByteView>{base::ByteView(*raw)};
}

std::expected<std::optional<ContentId>, EngineError> RevisionView::content_id(std::string_view name) const {
    return store_.content_id(id_, name);
}

}  // namespace pelkrender_agent::store
