#include "pelkrender_agent/package.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "base/zip.hpp"
#include "pelkrender_agent/store/archive.hpp"

namespace pelkrender_agent {

std::expected<std::optional<ContentId>, PartSource::EngineError> PartSource::content_id(std::string_view name) const {
    auto bytes = part(name);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (!*bytes) return std::optional<ContentId>{};
    return std::optional<ContentId>{ContentId::of(**bytes)};
}

}  // namespace pelkrender_agent

namespace pelkrender_agent::package {

namespace zip = base::zip;

std::expected<Package, EngineError> Package::read(base::ByteView bytes, const ReadBudget& budget) {
    auto archive = zip::Archive::open(bytes);
    if (!archive) {
        return std::unexpected(EngineError::invalid_input(fmt::format("invalid OOXML ZIP: {}", archive.error().message)));
    }
    // The entry readers stop at each declared size, so checking the declared
    // sizes bounds what the loop below can hold.
    if (auto total = archive->expanded_size(budget.total); !total) {
        return std::unexpected(EngineError::invalid_input(fmt::format("invalid OOXML ZIP: {}", total.error().message)));
    }
    Package package;
    package.entries.reserve(archive->size());
    for (std::size_t i = 0; i < archive->size(); ++i) {
        auto reader = archive->open_entry(i, budget.entry);
        if (!reader) {
            return std::unexpected(
                EngineError::invalid_input(fmt::format("unreadable ZIP entry: {}", reader.error().message)));
        }
        const zip::Entry& e = archive->entry(i);
        PackageEntry entry{e.name, {}};
        if (auto ok = reader->read_all(entry.bytes); !ok) {
            return std::unexpected(
                EngineError::invalid_input(fmt::format("corrupt ZIP entry {}: {}", entry.name, ok.error().message)));
        }
        package.entries.push_back(std::move(entry));
    }
    return package;
}

std::optional<base::ByteView> Package::get(std::string_view name) const {
    for (const PackageEntry& e : entries) {
        if (e.name == name) return base::ByteView(e.bytes);
    }
    return std::nullopt;
}

// ---- overlay ----

namespace {

std::unordered_set<std::string_view> name_set(const Package& package) {
    std::unordered_set<std::string_view> names;
    names.reserve(package.entries.size());
    for (const PackageEntry& e : package.entries) names.insert(e.name);
    return names;
}

}  // namespace

std::optional<base::ByteView> Overlay::get(const Package& package, std::string_view name) const {
    if (auto it = parts.find(name); it != parts.end()) {
        if (!it->second) return std::nullopt;
        return base::ByteView(*it->second);
    }
    return package.get(name);
}

void Overlay::set(std::string_view name, base::Bytes bytes) {
    auto it = parts.find(name);
    if (it == parts.end()) parts.emplace(std::string(name), std::move(bytes));
    else it->second = std::move(bytes);
}

std::vector<std::string> Overlay::names(const Package& package) const {
    std::vector<std::string> out;
    out.reserve(package.entries.size() + parts.size());
    for (const PackageEntry& e : package.entries) {
        auto it = parts.find(e.name);
        if (it != parts.end() && !it->second) continue;
        out.push_back(e.name);
    }
    if (parts.empty()) return out;
    const auto present = name_set(package);
    for (const auto& [name, value] : parts) {
        if (value && !present.contains(name)) out.push_back(name);
    }
    return out;
}

std::vector<std::string> Overlay::written(const Package& package) const {
    std::vector<std::string> out;
    for (const auto& [name, value] : parts) {
        const auto old = package.get(name);
        if (value ? (!old || !std::ranges::equal(*old, *value)) : old.has_value()) out.push_back(name);
    }
    return out;
}

void Overlay::normalize(const Package& package) {
    const auto keep = written(package);
    for (auto it = parts.begin(); it != parts.end();) {
        if (std::binary_search(keep.begin(), keep.end(), it->first)) ++it;
        else it = parts.erase(it);
    }
}

std::expected<base::Bytes, EngineError> Overlay::write(const Package& package, base::ByteView input) const {
    const std::vector<std::string> changed = written(package);
    if (changed.empty()) return base::Bytes(input.begin(), input.end());
    std::vector<std::string> names;
    names.reserve(package.entries.size());
    for (const PackageEntry& e : package.entries) names.push_back(e.name);
    auto lookup = [&](std::string_view name) -> store::archive::Decision {
        auto it = parts.find(name);
        if (it == parts.end()) return store::archive::Keep{};
        if (!it->second) return store::archive::Delete{};
        if (std::binary_search(changed.begin(), changed.end(), name, std::less<>{})) {
            return store::archive::Replace{base::ByteView(*it->second)};
        }
        return store::archive::Keep{};
    };
    const auto present = name_set(package);
    std::vector<store::archive::Addition> added;
    for (const auto& [name, value] : parts) {
        if (value && !present.contains(name)) added.push_back({name, base::ByteView(*value)});
    }
    auto out = store::archive::rewrite(input, names, lookup, added);
    if (!out) return std::unexpected(std::move(out.error()));
    if (!*out) return base::Bytes(input.begin(), input.end());
    return std::move(**out);
}

std::expected<std::vector<std::string>, EngineError> OverlayView::names() const { return overlay_.names(package_); }

std::expected<std::optional<base::ByteView>, EngineError> OverlayView::part(std::string_view name) const {
    return overlay_.get(package_, name);
}

}  // namespace pelkrender_agent::package
