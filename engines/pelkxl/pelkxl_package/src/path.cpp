#include "pelkxl_package/path.hpp"

#include "pelkxl_rels/rels.hpp"

namespace pelkxl_package::path {

std::string join_and_normalize(std::string_view base, std::string_view target) {
    if (target.starts_with('/') || target.starts_with("xl/")) return pelkxl_rels::resolve_target("", target);
    return pelkxl_rels::resolve_target(base, target);
}

std::optional<std::string> relationship_source_part(std::string_view name) {
    constexpr std::string_view kRoot = "_rels/";
    constexpr std::string_view kSuffix = ".rels";
    constexpr std::string_view kFolder = "/_rels/";
    if (name == "_rels/.rels") return std::nullopt;
    if (name.starts_with(kRoot)) {
        if (name.size() < 11 || !name.ends_with(kSuffix)) return std::nullopt;
        std::string_view stem = name.substr(kRoot.size(), name.size() - kRoot.size() - kSuffix.size());
        if (stem.empty() || stem.find('/') != std::string_view::npos) return std::nullopt;
        return std::string(stem);
    }
    if (name.size() < kSuffix.size() || !name.ends_with(kSuffix)) return std::nullopt;
    std::string_view stem = name.substr(0, name.size() - kSuffix.size());
    std::size_t at = stem.rfind(kFolder);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view folder = stem.substr(0, at);
    std::string_view file = stem.substr(at + kFolder.size());
    if (file.empty()) return std::nullopt;
    if (folder.empty()) return std::string(file);
    std::string out;
    out.reserve(folder.size() + 1 + file.size());
    out.append(folder).push_back('/');
    out.append(file);
    return out;
}

}  // namespace pelkxl_package::path
